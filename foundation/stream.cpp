/*
 * Provides two byte streams. BufferStream is a growable in-memory byte vector with a 32-bit
 * position. dxStream either forwards every call to its own buffer while buffering, or reads and
 * writes a shared file handle at its own filePos_. Files are opened through the file layer: the
 * folder is searched first and a file is made only when create is asked for, then the handle and
 * its location are adopted together. Typed values pass through writeValue and readValue, which lay
 * bytes out in the stream's byte order.
 */
#include "foundation/stream.h"

#include "foundation/carbon_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace vemora {

// ---- BufferStream ----

void BufferStream::write_byte(const void* src, unsigned long n)
{
    if (n == 0)
        return;
    // The end is computed in 64 bits so position plus n cannot wrap, and it is capped at INT32_MAX
    // because positions are int32_t: position 2,147,483,000 with n 1,000 gives 2,147,484,000 and
    // throws Exception{1}.
    const unsigned long long end = static_cast<unsigned long long>(position_) + n;
    if (end > static_cast<unsigned long long>(INT32_MAX))
        throw Exception{1};
    // Grows only as far as this write reaches; the zero-filled bytes are overwritten by the copy
    // at once.
    if (end > data_.size())
        data_.resize(static_cast<std::size_t>(end), 0);
    std::memcpy(data_.data() + position_, src, n);
    position_ = static_cast<int32_t>(end);
}

void BufferStream::read_byte(void* dst, unsigned long n)
{
    // The check runs before anything moves: size 10, position 8, n 4 gives 12 > 10, so it throws
    // Exception{0} and the position stays at 8.
    if (static_cast<unsigned long long>(position_) + n > data_.size())
        throw Exception{0};
    if (n == 0)
        return;
    std::memcpy(dst, data_.data() + position_, n);
    position_ += static_cast<int32_t>(n);
}

// Shrinking below the position pulls the position back to the new end, which keeps it within the
// size; growing zero-fills.
void BufferStream::setSize(unsigned long n)
{
    if (n > static_cast<unsigned long>(INT32_MAX))
        throw Exception{1};
    data_.resize(n, 0);
    if (static_cast<unsigned long>(position_) > n)
        position_ = static_cast<int32_t>(n);
}

long BufferStream::setPos(long offset, bool fromStart)
{
    const long long size = static_cast<long long>(data_.size());
    // When fromStart is false the offset counts back from the end: size 100 with offset 10 gives
    // 90. Any target outside 0..size throws, and the previous position is returned.
    const long long target = fromStart ? static_cast<long long>(offset) : size - static_cast<long long>(offset);
    if (target < 0 || target > size)
        throw Exception{1};
    const long previous = position_;
    position_ = static_cast<int32_t>(target);
    return previous;
}

// ---- dxStream ----

dxStream::dxStream(StreamSource source)
    : ListerException<dxStream, ExceptionDebuggErrorID>(this), location_(std::make_unique<FileLocation>()),
      source_(source)
{
}

// Only the location, permission, byte order, source and buffer are copied. The file handle and
// open state are not, so openShared is the way to share an open file.
dxStream::dxStream(const dxStream& o)
    : ListerException<dxStream, ExceptionDebuggErrorID>(this), permission_(o.permission_),
      location_(std::make_unique<FileLocation>(*o.location_)), byteOrder_(o.byteOrder_), source_(o.source_),
      buffer_(o.buffer_)
{
}

// Closing flushes a stream that holds write permission before it drops its share of the handle.
dxStream::~dxStream()
{
    if (isOpen_)
        close();
}

// An existing file at the location is opened directly. Only when it is missing and create is set
// is its folder looked up and a file made, with the location's name and type and kCreatorCode.
bool dxStream::open(const FileLocation& location, Permission permission, bool create)
{
    if (isOpen_ || isBuffering())
        return false;
    FSRef ref;
    if (location.getFSRef(&ref))
        return doOpen(ref, permission);
    if (!create)
        return false;
    FSRef folder;
    if (!location.getDir().getFSRef(&folder))
        return false;
    return doOpen(location.getFileName(), folder, permission, true, location.getFileType(), kCreatorCode);
}

// The reference openFile reports as actually opened is the one recorded, rather than the one asked
// for.
bool dxStream::doOpen(const FSRef& ref, Permission permission)
{
    if (isOpen_ || isBuffering())
        return false;
    std::shared_ptr<nsp_MacCarbonFile::FileHandle> fork;
    FSRef actual;
    if (!nsp_MacCarbonFile::openFile(&fork, ref, static_cast<signed char>(permission), &actual, false))
        return false;
    return adoptFork(std::move(fork), actual, permission);
}

// The folder is searched first, so an existing file of that name is opened rather than made again.
bool dxStream::doOpen(const BasicUniString<unsigned short>& name, const FSRef& folder, Permission permission,
                      bool create, unsigned long fileType, unsigned long creator)
{
    if (isOpen_ || isBuffering())
        return false;
    FSRef existing;
    if (nsp_MacCarbonFile::searchFSRefByFileAndFolder(&existing, name, folder))
        return doOpen(existing, permission);
    if (!create)
        return false;
    std::shared_ptr<nsp_MacCarbonFile::FileHandle> fork;
    FSRef made;
    if (!nsp_MacCarbonFile::makeFile(&fork, &made, nullptr, folder, name, static_cast<signed char>(permission),
                                     fileType, creator))
        return false;
    return adoptFork(std::move(fork), made, permission);
}

bool dxStream::adoptFork(std::shared_ptr<nsp_MacCarbonFile::FileHandle> fork, const FSRef& ref, Permission permission)
{
    // Working on a copy leaves location_ unchanged when assign fails.
    FileLocation where = *location_;
    if (!where.assign(ref))
        return false; // the last holder of the file closes it
    *location_ = where;
    forkRef_ = std::move(fork);
    // A newly adopted file is read and written from its start.
    filePos_ = 0;
    permission_ = permission;
    isOpen_ = true;
    return true;
}

// The source must be open, and this stream neither open nor buffering. Its permission is copied
// too, so a write-permission share also flushes when it closes.
bool dxStream::openShared(const dxStream& from)
{
    if (isOpen_ || isBuffering() || !from.isOpen_)
        return false;
    *location_ = *from.location_;
    forkRef_ = from.forkRef_;
    filePos_ = 0;
    permission_ = from.permission_;
    isOpen_ = true;
    return true;
}

void dxStream::close()
{
    if (!isOpen_)
        return;
    // The handle itself closes only when its last shared_ptr holder lets go, and that may be
    // another stream made by openShared.
    if (permission_ == writePermission)
        forkRef_->flush();
    forkRef_.reset();
    filePos_ = 0;
    isOpen_ = false;
}

FileLocation dxStream::getFileLocation() const
{
    if (!isOpen_)
        const_cast<dxStream*>(this)->raise_error(-1181, "File no open");
    return *location_;
}

void dxStream::requireOpen()
{
    if (!isOpen_)
        raise_error(-1181, "File no open");
}

long long dxStream::getPos()
{
    // A buffering stream answers from its buffer and needs no open file.
    if (isBuffering())
        return buffer_.getPos();
    requireOpen();
    return filePos_;
}

long long dxStream::setPos(long long offset, bool fromStart)
{
    if (isBuffering()) {
        // A buffer's positions are 32-bit; an offset that does not fit is out of range rather
        // than silently cut to another position.
        if (offset < INT32_MIN || offset > INT32_MAX)
            throw BufferStream::Exception{1};
        return buffer_.setPos(static_cast<long>(offset), fromStart);
    }
    // getPos also checks that the stream is open before the handle is used.
    const long long previous = getPos();
    // A stream opened for reading cannot be placed beyond its end: the next read would fail
    // anyway, and a writer never seeks past what it wrote.
    unsigned long long size = 0;
    // A size beyond INT64_MAX cannot be a signed position, so it counts as an error.
    bool ok = forkRef_->getSize(&size) && size <= static_cast<unsigned long long>(INT64_MAX);
    long long target = 0;
    // Unlike the buffer, a file's from-end offset is added to the size. Size 100 with offset -10
    // gives 90, and offset 5 gives 105, which is accepted only without read permission. This test
    // keeps size plus offset from overflowing.
    if (ok && !fromStart && offset > INT64_MAX - static_cast<long long>(size))
        ok = false;
    if (ok) {
        target = fromStart ? offset : static_cast<long long>(size) + offset;
        ok = target >= 0 && (permission_ != readPermission || static_cast<unsigned long long>(target) <= size);
    }
    if (!ok)
        raise_error(-1183, "Set position error from the file");
    filePos_ = target;
    return previous;
}

unsigned long long dxStream::getSize()
{
    if (isBuffering())
        return buffer_.getSize();
    requireOpen();
    unsigned long long size = 0;
    if (!forkRef_->getSize(&size))
        raise_error(-1184, "Get file size error");
    return size;
}

// Cuts or extends at the current position: the buffer to its position, the file to filePos_.
// Position 40 in a 100-byte file leaves 40 bytes.
void dxStream::setEOF()
{
    if (isBuffering()) {
        buffer_.setSize(static_cast<unsigned long>(buffer_.getPos()));
        return;
    }
    requireOpen();
    if (!forkRef_->setSize(static_cast<unsigned long long>(filePos_)))
        raise_error(-1185, "Set file size error");
}

void dxStream::write_byte(const unsigned char* src, unsigned long n)
{
    if (isBuffering()) {
        buffer_.write_byte(src, n);
        return;
    }
    requireOpen();
    // A zero-byte write never touches the handle; otherwise writeAt must write all n bytes.
    if (n && !forkRef_->writeAt(static_cast<unsigned long long>(filePos_), src, n))
        raise_error(-1120, "Write byte error");
    filePos_ += static_cast<long long>(n);
}

void dxStream::read_byte(unsigned char* dst, unsigned long n)
{
    if (isBuffering()) {
        buffer_.read_byte(dst, n);
        return;
    }
    requireOpen();
    // A short read leaves the position where it was.
    if (n && forkRef_->readAt(static_cast<unsigned long long>(filePos_), dst, n) != static_cast<long long>(n))
        raise_error(-1121, "Read byte error");
    filePos_ += static_cast<long long>(n);
}

// Reads at an absolute offset without moving any position, hence const. A buffer of size 10 read
// at offset 8 for 5 bytes copies 2, and at 10 or beyond it copies 0. A file's short count is
// returned as it is, and only -1 raises an error.
unsigned long dxStream::read_at(unsigned long long offset, unsigned char* dst, unsigned long n) const
{
    if (isBuffering()) {
        const unsigned long long size = buffer_.getSize();
        if (offset >= size)
            return 0;
        const unsigned long got = static_cast<unsigned long>(std::min<unsigned long long>(n, size - offset));
        if (got)
            std::memcpy(dst, buffer_.data() + offset, got);
        return got;
    }
    if (!isOpen_)
        const_cast<dxStream*>(this)->raise_error(-1181, "File no open");
    const long long got = forkRef_->readAt(offset, dst, n);
    if (got < 0)
        const_cast<dxStream*>(this)->raise_error(-1121, "Read byte error");
    return static_cast<unsigned long>(got);
}

// Writes the low width bytes of v (width at most 8, the size of b): 0x1234 at width 2 becomes 12
// 34 big-endian and 34 12 otherwise.
void dxStream::writeValue(unsigned long long v, int width)
{
    unsigned char b[8];
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (byteOrder_ == bigEndian ? width - 1 - i : i);
        b[i] = static_cast<unsigned char>(v >> shift);
    }
    write_byte(b, static_cast<unsigned long>(width));
}

// Mirrors writeValue: bytes 12 34 at width 2 read as 0x1234 big-endian and 0x3412 otherwise.
unsigned long long dxStream::readValue(int width)
{
    unsigned char b[8];
    read_byte(b, static_cast<unsigned long>(width));
    unsigned long long v = 0;
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (byteOrder_ == bigEndian ? width - 1 - i : i);
        v |= static_cast<unsigned long long>(b[i]) << shift;
    }
    return v;
}

void dxStream::write_bool(bool v)
{
    const unsigned char b = v ? 1 : 0;
    write_byte(&b, 1);
}

// Any non-zero byte reads as true.
void dxStream::read_bool(bool& v)
{
    v = readValue(1) != 0;
}

void dxStream::read_Uint1(unsigned char& v)
{
    v = static_cast<unsigned char>(readValue(1));
}

void dxStream::write_Uint2(unsigned short v) { writeValue(v, 2); }
void dxStream::read_Uint2(unsigned short& v) { v = static_cast<unsigned short>(readValue(2)); }
void dxStream::write_Sint2(short v) { writeValue(static_cast<unsigned short>(v), 2); }
// The sign comes back through the unsigned-short cast: 0xFFFF reads as -1.
void dxStream::read_Sint2(short& v) { v = static_cast<short>(static_cast<unsigned short>(readValue(2))); }
// Only the low 32 bits are written, even where unsigned long is wider.
void dxStream::write_Uint4(unsigned long v) { writeValue(v & 0xFFFFFFFFUL, 4); }
void dxStream::read_Uint4(unsigned long& v) { v = static_cast<unsigned long>(readValue(4)); }
// A negative value is written as its low 32 two's-complement bits: -2 becomes FF FF FF FE
// big-endian.
void dxStream::write_Sint4(long v) { writeValue(static_cast<uint32_t>(v), 4); }
// The int32_t cast sign-extends, so 0xFFFFFFFE reads back as -2.
void dxStream::read_Sint4(long& v) { v = static_cast<int32_t>(static_cast<uint32_t>(readValue(4))); }
void dxStream::write_Uint8(unsigned long long v) { writeValue(v, 8); }
void dxStream::read_Uint8(unsigned long long& v) { v = readValue(8); }

// The double's bits go out as one 8-byte integer, so they follow the stream's byte order too.
void dxStream::write_Real8(double v)
{
    unsigned long long bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    write_Uint8(bits);
}

void dxStream::read_Real8(double& v)
{
    const unsigned long long bits = readValue(8);
    std::memcpy(&v, &bits, sizeof v);
}

// Copies n bytes from this stream's position into dst's buffer through a temporary buffer.
void dxStream::read_bufferStream(dxStream* dst, unsigned long n)
{
    if (!dst || !dst->isBuffering())
        raise_error(-1194, "Assign stream is not buffering");
    // The count usually comes from the data being read: check it against what is left before
    // allocating the temporary buffer.
    const unsigned long long left = getSize() - static_cast<unsigned long long>(getPos());
    if (n > left) {
        // A buffering source reports the shortfall with BufferStream's Exception{0}, as its own
        // read_byte would, while a file source raises -1121.
        if (isBuffering())
            throw BufferStream::Exception{0};
        raise_error(-1121, "Read byte error");
    }
    std::vector<unsigned char> tmp(n);
    read_byte(tmp.data(), n);
    dst->write_byte(tmp.data(), n);
}

// Decodes two bytes already in memory by the stream's byte order: 12 34 gives 0x1234 big-endian
// and 0x3412 otherwise.
void dxStream::buffer2_to_Uint2(const unsigned char* two, unsigned short* out) const
{
    *out = byteOrder_ == bigEndian ? static_cast<unsigned short>((two[0] << 8) | two[1])
                                   : static_cast<unsigned short>((two[1] << 8) | two[0]);
}

} // namespace vemora
