/*
 * Reads ICC profiles. iccProfileRead copies the profile's declared byte count out of the input
 * into a buffering stream and parses the header and tag table from that copy. ICCProfile::read
 * then builds one tag object per directory entry through the tag factory (readTagData), and closes
 * both factories afterwards, whether it returns or throws. The probes read only what they need and
 * do not parse the whole profile: isICCProfile checks the header magic, readICCProfileHeader reads
 * the 128-byte header, and getProfileDescription reads only the 'desc' element. getProfileBase
 * sorts a directory by which tags it holds.
 */
#include "icc/profile.h"

#include "foundation/exception.h"
#include "icc/factories.h"
#include "icc/types/basic_types.h"

namespace vemora {
namespace cms {
namespace vemICC {

void iccProfileRead(dxStream& in, Header* header, TagDirectory* directory, dxStream* buffer, unsigned long start)
{
    try {
        // A caller's buffer must be a buffering stream; this throw, like any other inside the try,
        // reaches the caller as -6700.
        if (buffer && !buffer->isBuffering())
            throw ExceptionDebuggErrorID(-6702, "Found point already in container");
        dxStream own(dxStream::sourceBuffer);
        dxStream& buf = buffer ? *buffer : own;
        const long long previous = in.getPos();
        in.setPos(static_cast<long long>(start), true);
        // The size field is the profile's first four bytes. The stream then seeks back so that the
        // copy starts with that field.
        const unsigned long declared = read_uInt32Number(in);
        in.setPos(static_cast<long long>(start), true);
        buf.gotoBOF();
        // Refuses a declared size beyond the data before anything is allocated for it.
        in.read_bufferStream(&buf, declared);
        buf.gotoBOF();
        // Restores the caller's position; everything after this reads from the copy, not from
        // `in`.
        in.setPos(previous, true);
        header->iccRead(buf);
        // Base 0, because the copy begins at the profile's first byte, so entry offsets count from
        // there.
        readTagTable(directory, buf, 0);
    } catch (...) {
        throw ExceptionDebuggErrorID(-6700, "Read Profile error");
    }
}

void readTagTable(TagDirectory* directory, dxStream& s, unsigned long base)
{
    // The tag count follows the 128-byte header.
    s.setPos(static_cast<long long>(base) + 128, true);
    const unsigned long count = read_uInt32Number(s);
    // With no tags the directory is left as it was.
    if (count == 0)
        return;
    // Each entry is 12 bytes, so 10 tags need 120 bytes; the check comes before the block is
    // allocated.
    requireBytes(s, 12ULL * count);
    std::vector<unsigned char> block(12 * static_cast<std::size_t>(count));
    s.read_byte(block.data(), static_cast<unsigned long>(block.size()));
    // Entries are appended after any already in the directory. Offsets and sizes are not checked
    // here; ICCProfile::read checks them against the profile size.
    directory->reserve(directory->size() + count);
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned char* e = &block[12 * i];
        directory->emplace_back(Signature(read_uInt32Number(e)),
                                dxValue2<long, long>(static_cast<long>(read_uInt32Number(e + 4)),
                                                     static_cast<long>(read_uInt32Number(e + 8))));
    }
}

PointerHolder<Tag> readTagData(dxStream& s, const TagEntry& entry, const Header& header)
{
    try {
        // The factory chooses the class by tag signature; for a signature it does not know, the
        // tag is kept as an UnknowTag.
        Tag* made = getICCTagFactory().createObject(entry.first.get());
        PointerHolder<Tag> tag(made ? made : new UnknowTag(entry.first));
        tag->iccRead(s, &entry.second, &header);
        return tag;
    } catch (...) {
        throw ExceptionDebuggErrorID(-6701, "Read Tag Data error");
    }
}

long getProfileBase(const TagDirectory& directory)
{
    static const unsigned long tables[] = {sig("A2B0"), sig("A2B1"), sig("A2B2"),
                                           sig("B2A0"), sig("B2A1"), sig("B2A2")};
    static const unsigned long matrix[] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ"),
                                           sig("rTRC"), sig("gTRC"), sig("bTRC")};
    auto any = [&](const unsigned long* list) {
        for (const TagEntry& e : directory)
            for (int i = 0; i < 6; ++i)
                if (e.first.get() == list[i])
                    return true;
        return false;
    };
    // Tables are tested first, so a profile that holds both 'A2B0' and 'rXYZ' reports 1.
    if (any(tables))
        return 1;
    if (any(matrix))
        return 2;
    return 0;
}

bool getProfileDescription(std::vector<ICCProfileDescriptionPack>* out, dxStream& s, long base)
{
    TagDirectory directory;
    readTagTable(&directory, s, static_cast<unsigned long>(base));
    const TagEntry* desc = nullptr;
    // Only the first 'desc' entry is used.
    for (const TagEntry& e : directory) {
        if (e.first.get() == sig("desc")) {
            desc = &e;
            break;
        }
    }
    if (!desc)
        return false;

    dxStream element(dxStream::sourceBuffer);
    s.setPos(static_cast<long long>(base) + desc->second.first, true);
    // The element is copied into its own stream, so the tag reads it from offset 0 with the
    // entry's size; no header is passed.
    s.read_bufferStream(&element, static_cast<unsigned long>(desc->second.second));
    element.gotoBOF();
    PointerHolder<Tag> tag(getICCTagFactory().createObject(sig("desc")));
    const dxValue2<long, long> entry(0, desc->second.second);
    tag->iccRead(element, &entry, nullptr);

    const ICCType* type = tag->getImplement();
    if (!type)
        return false;
    // For a textDescriptionType, the ASCII string is taken first, then the Unicode string with the
    // low 16 bits of its language code, and otherwise the ScriptCode string.
    if (const auto* d = dynamic_cast<const TextDescriptionType*>(type)) {
        ICCProfileDescriptionPack pack;
        if (d->getString().length() > 0) {
            pack.name.assign(d->getString().c_str());
        } else if (!d->getUniString().empty()) {
            pack.language = static_cast<uint16_t>(d->getLanguageCode() & 0xFFFF);
            pack.name = d->getUniString();
        } else {
            pack.name.assign(d->getScriptString().c_str());
        }
        out->push_back(pack);
        return true;
    }
    if (const auto* m = dynamic_cast<const MultiLocalizedUnicodeType*>(type)) {
        // For a multiLocalizedUnicodeType, each record becomes one pack with its language and
        // country.
        for (const MultiLocalizedUnicodeType::Name& n : m->names) {
            ICCProfileDescriptionPack pack;
            pack.language = n.language;
            pack.country = n.country;
            pack.name = n.name;
            out->push_back(pack);
        }
        return true;
    }
    return false;
}

bool isICCProfile(dxStream& s, long base)
{
    const long long previous = s.getPos();
    // The 'acsp' magic sits at byte 36 of the header; the stream position is restored afterwards.
    s.setPos(static_cast<long long>(base) + 36, true);
    unsigned char magic[4];
    s.read_byte(magic, 4);
    s.setPos(previous, true);
    return read_uInt32Number(magic) == sig("acsp");
}

bool readICCProfileHeader(Header* header, dxStream& s, long base)
{
    try {
        const long long previous = s.getPos();
        s.setPos(static_cast<long long>(base), true);
        dxStream block(dxStream::sourceBuffer);
        // Only the 128 header bytes are copied; any fault on the way returns false.
        s.read_bufferStream(&block, 128);
        block.gotoBOF();
        header->iccRead(block);
        s.setPos(previous, true);
        return true;
    } catch (...) {
        return false;
    }
}

void ICCProfile::read(dxStream& in)
{
    dxStream buffer(dxStream::sourceBuffer);
    try {
        iccProfileRead(in, &header, &directory, &buffer, static_cast<unsigned long>(start));
        // Entries may share elements, and each is read into an object of its own. Thousands of
        // entries on one large element would make the reading quadratic in the profile size;
        // real profiles share an element among a handful of tags at most.
        const unsigned long long budget = kElementBudget * static_cast<unsigned long long>(buffer.getSize());
        unsigned long long spent = 0;
        const unsigned long long size = static_cast<unsigned long long>(buffer.getSize());
        for (const TagEntry& entry : directory) {
            const long long offset = entry.second.first, length = entry.second.second;
            // An entry outside the profile is a tag that cannot be read; it spends no budget.
            if (offset < 0 || length < 0 || static_cast<unsigned long long>(offset) > size ||
                static_cast<unsigned long long>(length) > size - static_cast<unsigned long long>(offset)) {
                ExceptionDebuggErrorID(-6701, "Read Tag Data error"); // its console line
                unreadable.push_back(entry.first);
                continue;
            }
            spent += static_cast<unsigned long long>(length);
            // This throw leaves the loop through the outer catch, which closes the factories and
            // rethrows; any tags already read stay in `tags`.
            if (spent > budget)
                throw ExceptionDebuggErrorID(-6701, "Read Tag Data error");
            try {
                tags.push_back(readTagData(buffer, entry, header));
            } catch (...) {
                unreadable.push_back(entry.first);
            }
        }
    } catch (...) {
        closeICCTypeFactory();
        closeICCTagFactory();
        throw;
    }
    closeICCTypeFactory();
    closeICCTagFactory();
}

ICCProfile::TagList::iterator ICCProfile::find(const Signature& tag)
{
    // A linear search that returns the first tag whose signature value matches.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if ((*it)->getTagSignature().get() == tag.get())
            return it;
    return tags.end();
}

Tag* ICCProfile::getTagById(const Signature& tag)
{
    auto it = find(tag);
    return it == tags.end() ? nullptr : it->get();
}

const Tag* ICCProfile::getTagById(const Signature& tag) const
{
    return const_cast<ICCProfile*>(this)->getTagById(tag);
}

dxStream ICCProfile::get_data_stream(const unsigned char* data, unsigned long size)
{
    dxStream s(dxStream::sourceBuffer);
    // A size of 0 writes nothing and returns an empty stream.
    if (size)
        s.write_byte(data, size);
    s.gotoBOF();
    return s;
}

} // namespace vemICC
} // namespace cms
} // namespace vemora
