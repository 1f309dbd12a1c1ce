/*
 * Maps a Mac-style file interface onto POSIX paths: an FSRef carries a path, an FSSpec carries a
 * (volume, folder id) pair plus a leaf name, and a folder kind in a domain becomes an XDG or
 * system folder. The ids come from a process-wide registry that registerNode fills and lookupNode
 * reads under one mutex, so an FSSpec only resolves in the process that made it. Opening resolves
 * links, opens with O_NONBLOCK, then finishOpen keeps only regular files, clears O_NONBLOCK and
 * wraps the descriptor in a shared FileHandle, after which the optional open observer is told. The
 * file dialog and the observer are callables installed from outside; with no dialog, choosing a
 * file fails.
 */
#include "foundation/carbon_file.h"

#include "foundation/unistring.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vemora {
namespace nsp_MacCarbonFile {
namespace {

// ---- folder registry: (volume, id) pairs that stay stable while the program runs ----
// Inodes are not used: they are 64-bit and reused after deletion. Instead every folder path
// seen gets the next 32-bit id, and every device a small negative volume number.
struct Registry {
    // Guards all four maps and both counters, so ids can be asked for from any thread.
    std::mutex lock;
    // Each device gets the next number counting down from -1, and a number is never reused.
    std::map<dev_t, short> volumes;
    short nextVolume = -1;
    // byPath and byId mirror each other; registerNode writes both together and nothing erases
    // them, so an id keeps its path for the life of the process, even after the folder is removed.
    std::map<std::string, std::pair<short, uint32_t>> byPath;
    std::map<std::pair<short, uint32_t>, std::string> byId;
    // Counting starts at 16, so ids 1 and 3 to 15 are never handed out.
    uint32_t nextId = 16; // 1 stands for "parent of the root", 2 for the root itself
};

Registry& registry()
{
    static Registry r;
    return r;
}

// The key is the path string exactly as passed: two spellings of one folder get two ids. A path
// seen before returns its first pair.
bool registerNode(const std::string& path, short* volume, uint32_t* id)
{
    struct stat st;
    // lstat runs before the lock: a path that does not exist gets no id, and a link is registered
    // under its own device rather than its target's.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto found = r.byPath.find(path);
    if (found != r.byPath.end()) {
        *volume = found->second.first;
        *id = found->second.second;
        return true;
    }
    auto vol = r.volumes.find(st.st_dev);
    if (vol == r.volumes.end()) {
        // Checked before the decrement, so -1 down to -32767 are assigned and the next new device
        // fails instead of wrapping to a positive number.
        if (r.nextVolume == SHRT_MIN)
            return false;
        vol = r.volumes.emplace(st.st_dev, r.nextVolume--).first;
    }
    uint32_t newId;
    // The root always gets 2, whatever its device, without using the counter.
    if (path == "/") {
        newId = 2;
    } else {
        // Refuses rather than wrap round to the reserved low ids.
        if (r.nextId == UINT32_MAX)
            return false;
        newId = r.nextId++;
    }
    r.byPath.emplace(path, std::make_pair(vol->second, newId));
    r.byId.emplace(std::make_pair(vol->second, newId), path);
    *volume = vol->second;
    *id = newId;
    return true;
}

// Fails for any pair that registerNode has not produced in this process.
bool lookupNode(short volume, uint32_t id, std::string* path)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byId.find(std::make_pair(volume, id));
    if (it == r.byId.end())
        return false;
    *path = it->second;
    return true;
}

// ---- open files ----
OpenObserver& openObserver()
{
    static OpenObserver f;
    return f;
}

// ---- paths ----
std::string realPath(const std::string& path)
{
    // Resolves every link, "." and "..", and needs the whole path to exist; an empty result is
    // what callers test as failure.
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::string();
    return buf;
}

// Avoids a double slash at the root: ("/", "x") gives "/x", ("/a", "x") gives "/a/x".
std::string joinPath(const std::string& folder, const std::string& leaf)
{
    return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

// One path component only; rejecting slashes, "." and ".." keeps joinPath(base, leaf) inside base.
bool isValidLeaf(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// lstat, so a dangling link still counts as existing.
bool nodeExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// With follow false, a link to a folder is not a folder.
bool isDirectory(const std::string& path, bool follow)
{
    struct stat st;
    const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder()
{
    // An absolute HOME wins; otherwise the password entry; empty when neither gives a folder.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        return h;
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
        return res->pw_dir;
    return std::string();
}

// `leaf` in an XDG base folder: the variable when it holds an absolute path, else the default
// below home. Empty when there is no home.
std::string xdgFolder(const char* variable, const char* fallback, const char* leaf)
{
    if (const char* v = std::getenv(variable); v && v[0] == '/')
        return joinPath(v, leaf);
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/" + fallback + "/" + leaf;
}

// Creates each prefix in turn: for "/a/b/c" it makes "/a", "/a/b", then "/a/b/c", taking EEXIST as
// success at every level.
bool makeFolders(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::size_t pos = 1;
    while (true) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
        ++pos;
    }
    // EEXIST also comes from a file of that name, hence the final check.
    return isDirectory(path, true);
}

// Permission 1 opens read-only; any other value opens read-write.
int openFlags(signed char permission)
{
    return (permission == 1 ? O_RDONLY : O_RDWR) | O_CLOEXEC;
}

// Only regular files are opened: a FIFO or a device would block or never end.
bool finishOpen(int fd, std::shared_ptr<FileHandle>* fork)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // O_NONBLOCK only kept open from waiting on a FIFO; it is cleared so reads and writes on the
    // regular file block as usual.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // If the handle cannot be allocated the descriptor is closed and *fork keeps its old value.
    try {
        *fork = std::make_shared<FileHandle>(fd);
    } catch (...) {
        ::close(fd);
        return false;
    }
    return true;
}

void tellOpened(const FSRef& ref)
{
    // An unset observer is skipped.
    if (const OpenObserver& f = openObserver())
        f(ref);
}

ChooseFileFunction& chooseFileDialog()
{
    static ChooseFileFunction f;
    return f;
}

} // namespace

void setChooseFileDialog(ChooseFileFunction f)
{
    chooseFileDialog() = std::move(f);
}

// The user's profile folder first, then the system one; neither is created.
bool profileDialogStartFolder(FSRef* out)
{
    for (short domain : {kUserDomain, kSystemDomain})
        if (getSysRelativeFolder(out, domain, kColorSyncProfilesFolderType, false))
            return true;
    return false;
}

bool dialogChooseProfile(FSRef* out, const BasicUniString<unsigned short>& title)
{
    const std::vector<unsigned long> types = {kFileTypeProfile};
    FSRef start;
    const bool hasStart = profileDialogStartFolder(&start);
    std::vector<FSRef> chosen;
    // Only profile-type files, one choice, and the first one chosen is taken.
    if (!dialogChooseFile(chosen, &types, kAnyCreator, hasStart ? &start : nullptr, &title, false) || chosen.empty())
        return false;
    *out = chosen.front();
    return true;
}

bool dialogChooseFile(std::vector<FSRef>& out, const std::vector<unsigned long>* types, unsigned long creator,
                      const FSRef* startFolder, const BasicUniString<unsigned short>* title, bool allowMultiple)
{
    if (!chooseFileDialog()) {
        std::fprintf(stderr, "veriglow: no file dialog exists without the user interface\n");
        return false;
    }
    return chooseFileDialog()(out, types, creator, startFolder, title, allowMultiple);
}

// Makes the path absolute against the working folder, drops trailing slashes and canonicalises the
// parent only, so a link as the leaf stays a link: with working folder "/home/u", "docs/x.icc"
// becomes "/home/u/docs/x.icc" once "docs" is resolved. out may be null to test existence alone.
bool getFSRefByPosixPath(FSRef* out, const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::string abs = path;
    if (abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        abs = joinPath(cwd, abs);
    }
    // size > 1 leaves "/" itself intact.
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    std::string canonical;
    const std::size_t slash = abs.rfind('/');
    const std::string leaf = abs.substr(slash + 1);
    if (abs == "/") {
        canonical = "/";
    } else if (leaf == "." || leaf == "..") {
        canonical = realPath(abs);
    } else {
        // slash == 0 means the parent is the root.
        const std::string folder = realPath(slash == 0 ? "/" : abs.substr(0, slash));
        if (folder.empty())
            return false;
        canonical = joinPath(folder, leaf);
    }
    if (!nodeExists(canonical))
        return false;
    if (out)
        out->path = canonical;
    return true;
}

bool searchFSRefByFileAndFolder(FSRef* out, const BasicUniString<unsigned short>& name, const FSRef& folder)
{
    const std::string leaf = name.toUTF8();
    // The leaf is checked first so that the name cannot lead out of the folder; the folder is
    // followed through links.
    if (!isValidLeaf(leaf) || !isDirectory(folder.path, true))
        return false;
    const std::string base = realPath(folder.path);
    if (base.empty())
        return false;
    const std::string path = joinPath(base, leaf);
    // Paths of PATH_MAX or longer are refused, as getPosixPathByFSRef also does.
    if (path.size() >= PATH_MAX || !nodeExists(path))
        return false;
    if (out)
        out->path = path;
    return true;
}

void setOpenObserver(OpenObserver observer)
{
    openObserver() = std::move(observer);
}

bool openFile(std::shared_ptr<FileHandle>* fork, const FSRef& ref, signed char permission, FSRef* actual,
              bool noAliasResolution)
{
    FSRef target = ref;
    // Unless noAliasResolution, a link is followed to its target and a folder target refused; with
    // it, O_NOFOLLOW makes open fail when the last component is a link.
    if (!noAliasResolution) {
        bool folder = false;
        if (!findActualObjectByAlias(&target, ref, &folder, nullptr) || folder)
            return false;
    }
    if (target.path.empty())
        return false;
    const int fd = ::open(target.path.c_str(),
                          openFlags(permission) | O_NONBLOCK | (noAliasResolution ? O_NOFOLLOW : 0));
    if (fd < 0 || !finishOpen(fd, fork))
        return false;
    if (actual)
        *actual = target;
    // The observer is told the resolved target, not the reference as passed.
    tellOpened(target);
    return true;
}

bool makeFile(std::shared_ptr<FileHandle>* fork, FSRef* made, FSSpec* spec, const FSRef& folder,
              const BasicUniString<unsigned short>& name, signed char permission, unsigned long fileType,
              unsigned long creator)
{
    FSRef where;
    const std::string leaf = name.toUTF8();
    if (!isValidLeaf(leaf) || !findActualObjectByAlias(&where, folder, nullptr, nullptr) ||
        !isDirectory(where.path, true))
        return false;
    const std::string base = realPath(where.path);
    if (base.empty())
        return false;
    const std::string path = joinPath(base, leaf);
    // O_EXCL makes this fail when the name already exists, so no file is overwritten; the mode is
    // reduced by the umask.
    const int fd = ::open(path.c_str(), openFlags(permission) | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    // Type and creator have no Linux counterpart; they are kept as extended attributes where
    // the file system allows, and nothing depends on them.
    auto code = [](unsigned long c) {
        // High byte first, so a four-character code is stored in reading order.
        const char s[4] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
        return std::string(s, 4);
    };
    const std::string creatorCode = code(creator);
    ::fsetxattr(fd, "user.creator", creatorCode.data(), creatorCode.size(), 0);
    if (fileType) {
        const std::string typeCode = code(fileType);
        ::fsetxattr(fd, "user.type", typeCode.data(), typeCode.size(), 0);
    }
    // The file removed here is the one this call just created exclusively.
    if (!finishOpen(fd, fork)) {
        ::unlink(path.c_str());
        return false;
    }
    if (made)
        made->path = path;
    if (spec) {
        short vol = 0;
        uint32_t id = 0;
        // spec names the containing folder by its id plus the leaf; if registration fails, vRefNum
        // and parID keep their old values.
        if (registerNode(base, &vol, &id)) {
            spec->vRefNum = vol;
            spec->parID = id;
        }
        spec->name = name;
    }
    tellOpened(FSRef{path});
    return true;
}

bool getLeafNameByFSRef(BasicUniString<unsigned short>* out, const FSRef& ref)
{
    if (!nodeExists(ref.path))
        return false;
    // The root's leaf is "/" itself.
    const std::string leaf = ref.path == "/" ? "/" : ref.path.substr(ref.path.rfind('/') + 1);
    *out = BasicUniString<unsigned short>::fromUTF8(leaf);
    return true;
}

// The node is registered as its own parID with an empty name, which getFSRefByFSSpec turns back
// into this path.
bool getNodeFSSpecByFSRef(FSSpec* out, const FSRef& ref)
{
    short vol = 0;
    uint32_t id = 0;
    if (!registerNode(ref.path, &vol, &id))
        return false;
    out->vRefNum = vol;
    out->parID = id;
    out->name.clear();
    return true;
}

bool getFSRefByFSSpec(FSRef* out, const FSSpec& spec)
{
    std::string path;
    if (spec.parID > UINT32_MAX || !lookupNode(spec.vRefNum, static_cast<uint32_t>(spec.parID), &path))
        return false;
    // With a name, the spec is a folder plus a leaf and resolves like searchFSRefByFileAndFolder.
    if (!spec.name.empty())
        return searchFSRefByFileAndFolder(out, spec.name, FSRef{path});
    // A folder that was removed or replaced by a file no longer resolves.
    if (!isDirectory(path, true) && !nodeExists(path))
        return false;
    out->path = path;
    return true;
}

bool getParent(FSRef* out, const FSRef& ref)
{
    if (ref.path.empty() || ref.path == "/" || !nodeExists(ref.path))
        return false;
    // The parent is found from the text alone, without resolving links: "/a" gives "/", "/a/b"
    // gives "/a".
    const std::size_t slash = ref.path.rfind('/');
    if (out)
        out->path = slash == 0 ? "/" : ref.path.substr(0, slash);
    return true;
}

bool getPosixPathByFSRef(dxString* out, const FSRef& ref)
{
    if (!nodeExists(ref.path) || ref.path.size() >= PATH_MAX)
        return false;
    out->assign(ref.path);
    return true;
}

bool isFolderFSRef(const FSRef& ref, bool resolveAlias)
{
    return !ref.path.empty() && isDirectory(ref.path, resolveAlias);
}

bool getSysRelativeFolder(FSRef* out, short domain, unsigned long folderType, bool create)
{
    // kOnAppropriateDisk is treated as the user domain.
    const bool user = domain == kUserDomain || domain == kOnAppropriateDisk;
    std::string path;
    switch (folderType) {
    case kPreferencesFolderType:
        // Other domains have no preferences, support or cache folder: the empty path makes the
        // call fail.
        path = user ? xdgFolder("XDG_CONFIG_HOME", ".config", "veriglow") : "";
        break;
    case kApplicationSupportFolderType:
        path = user ? xdgFolder("XDG_DATA_HOME", ".local/share", "veriglow") : "";
        break;
    case kCachedDataFolderType:
        path = user ? xdgFolder("XDG_CACHE_HOME", ".cache", "veriglow") : "";
        break;
    case kColorSyncProfilesFolderType:
        if (domain == kSystemDomain)
            path = "/usr/share/color/icc";
        else if (domain == kLocalDomain)
            path = "/usr/local/share/color/icc";
        else if (domain == kNetworkDomain)
            path = "/var/lib/colord/icc";
        else if (user)
            path = xdgFolder("XDG_DATA_HOME", ".local/share", "icc");
        break;
    case kLegacyProfilesFolderType:
        if (user) {
            path = homeFolder();
            if (!path.empty())
                path += "/.color/icc";
        }
        break;
    default:
        break;
    }
    if (path.empty())
        return false;
    // Only folders in the user's home are ever created.
    if (!isDirectory(path, true) && !(create && user && makeFolders(path)))
        return false;
    // The result goes through getFSRefByPosixPath, so the parent folder is canonical.
    return getFSRefByPosixPath(out, path);
}

namespace {

std::string& bundleRootOverride()
{
    static std::string root;
    return root;
}

// An override set by setBundleRoot wins; otherwise two levels above the resolved executable:
// "/opt/v/bin/veriglow" gives "/opt/v".
std::string bundlePrefix()
{
    if (!bundleRootOverride().empty())
        return bundleRootOverride();
    // The executable lies in <prefix>/bin (or another folder beside share/, as in the build tree).
    const std::string exe = realPath("/proc/self/exe");
    if (exe.empty())
        return std::string();
    const std::size_t slash = exe.rfind('/');
    const std::string bin = slash == 0 ? "/" : exe.substr(0, slash);
    const std::size_t up = bin.rfind('/');
    return up == std::string::npos ? std::string() : up == 0 ? "/" : bin.substr(0, up);
}

} // namespace

void setBundleRoot(const std::string& prefix)
{
    bundleRootOverride() = prefix;
}

bool getBundleResourceFolder(FSRef* out)
{
    const std::string prefix = bundlePrefix();
    return !prefix.empty() && isDirectory(joinPath(prefix, "share/veriglow"), true) &&
           getFSRefByPosixPath(out, joinPath(prefix, "share/veriglow"));
}

bool getBundleSupportFolder(FSRef* out)
{
    const std::string prefix = bundlePrefix();
    // Built before prefix is tested, but not used when prefix is empty.
    const std::string support = joinPath(prefix, "share/veriglow/support");
    return !prefix.empty() && isDirectory(support, true) && getFSRefByPosixPath(out, support);
}

std::vector<FSRef> getProfileFolders()
{
    std::vector<FSRef> folders;
    // The list keeps this order; only the user's profile folder is created when missing.
    const std::pair<short, unsigned long> order[] = {
        {kSystemDomain, kColorSyncProfilesFolderType},
        {kLocalDomain, kColorSyncProfilesFolderType},
        {kNetworkDomain, kColorSyncProfilesFolderType},
        {kUserDomain, kColorSyncProfilesFolderType},
        {kUserDomain, kLegacyProfilesFolderType},
    };
    for (const auto& [domain, type] : order) {
        FSRef ref;
        if (getSysRelativeFolder(&ref, domain, type, type == kColorSyncProfilesFolderType && domain == kUserDomain))
            folders.push_back(ref);
    }
    return folders;
}

// Only a link is replaced, by its canonical target; any other path comes back unchanged. isFolder
// describes the target.
bool findActualObjectByAlias(FSRef* out, const FSRef& ref, bool* isFolder, bool* wasAlias)
{
    struct stat st;
    if (ref.path.empty() || ::lstat(ref.path.c_str(), &st) != 0)
        return false;
    FSRef target = ref;
    const bool alias = S_ISLNK(st.st_mode);
    if (alias) {
        // realpath follows whole chains and fails on a dangling link or a loop.
        target.path = realPath(ref.path);
        if (target.path.empty() || ::stat(target.path.c_str(), &st) != 0)
            return false;
    }
    if (isFolder)
        *isFolder = S_ISDIR(st.st_mode);
    if (wasAlias)
        *wasAlias = alias;
    if (out)
        *out = target;
    return true;
}

bool getObjectsByFolder(std::vector<FSRef>& out, const FSRef& folder, bool includeHidden)
{
    if (!isFolderFSRef(folder, true))
        return false;
    const std::string base = realPath(folder.path);
    DIR* dir = base.empty() ? nullptr : ::opendir(base.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    // readdir reports errors only through errno, so it is reset before the loop and after each
    // entry; non-zero at the end means the listing stopped early, and the names read so far are
    // still returned, with false.
    errno = 0;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (!includeHidden && (name.empty() || name[0] == '.'))
            continue;
        names.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        ok = false;
    ::closedir(dir);
    // Listed in name order, so scans and the catalogue do not depend on the file system.
    std::sort(names.begin(), names.end());
    // Appended to out; what out already holds is kept.
    for (const auto& n : names)
        out.push_back(FSRef{joinPath(base, n)});
    return ok;
}

bool retrieveActualObjectsByFSRefArray(std::vector<FSRef>& out, const std::vector<FSRef>& in, bool files,
                                       bool folders)
{
    // Seeded from out, so targets already there are not added twice; duplicates are judged by
    // resolved path. Broken links are skipped and the call always returns true.
    std::set<std::string> seen;
    for (const auto& r : out)
        seen.insert(r.path);
    for (const auto& ref : in) {
        FSRef target;
        bool folder = false;
        if (!findActualObjectByAlias(&target, ref, &folder, nullptr))
            continue;
        if (seen.count(target.path))
            continue;
        if ((folder && folders) || (!folder && files)) {
            seen.insert(target.path);
            out.push_back(target);
        }
    }
    return true;
}

bool getDeepActualObjectByFolder(std::vector<FSRef>& out, const FSRef& folder, bool files, bool folders,
                                 bool includeHidden)
{
    if (!isFolderFSRef(folder, true))
        return false;
    // Breadth first; a folder reached a second time (through a link that leads back up, or
    // two links to one folder) is not scanned again, so the scan always ends.
    std::deque<FSRef> work{folder};
    std::set<std::string> visited;
    while (!work.empty()) {
        const FSRef current = work.front();
        work.pop_front();
        const std::string canonical = realPath(current.path);
        if (canonical.empty() || !visited.insert(canonical).second)
            continue;
        std::vector<FSRef> children;
        // A listing failure is ignored; whatever entries were read are still used.
        getObjectsByFolder(children, current, includeHidden);
        std::vector<FSRef> wanted;
        // Deduplicated within one folder only: a file reached through two folders can appear twice
        // in out.
        retrieveActualObjectsByFSRefArray(wanted, children, files, folders);
        out.insert(out.end(), wanted.begin(), wanted.end());
        std::vector<FSRef> sub;
        // Subfolders go on the queue by their link targets, then are canonicalised again when
        // taken off.
        retrieveActualObjectsByFSRefArray(sub, children, false, true);
        work.insert(work.end(), sub.begin(), sub.end());
    }
    return true;
}

FileHandle::~FileHandle()
{
    ::close(fd);
}

long long FileHandle::readAt(unsigned long long offset, void* dst, unsigned long n) const
{
    // off_t is signed, so larger offsets are refused before the cast.
    if (offset > static_cast<unsigned long long>(INT64_MAX))
        return -1;
    unsigned long done = 0;
    auto* p = static_cast<unsigned char*>(dst);
    // Loops until n bytes, end of file or an error; a short count means end of file, -1 an error,
    // and EINTR is retried.
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += static_cast<unsigned long>(r);
    }
    return static_cast<long long>(done);
}

bool FileHandle::writeAt(unsigned long long offset, const void* src, unsigned long n)
{
    if (offset > static_cast<unsigned long long>(INT64_MAX))
        return false;
    unsigned long done = 0;
    const auto* p = static_cast<const unsigned char*>(src);
    while (done < n) {
        const ssize_t w = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure so the loop cannot spin forever.
        if (w <= 0)
            return false;
        done += static_cast<unsigned long>(w);
    }
    return true;
}

bool FileHandle::getSize(unsigned long long* size) const
{
    struct stat st;
    // Taken from the open descriptor, so it follows writes and truncation made through it.
    if (::fstat(fd, &st) != 0)
        return false;
    *size = static_cast<unsigned long long>(st.st_size);
    return true;
}

bool FileHandle::setSize(unsigned long long size)
{
    return size <= static_cast<unsigned long long>(INT64_MAX) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool FileHandle::flush()
{
    return ::fsync(fd) == 0;
}

} // namespace nsp_MacCarbonFile
} // namespace vemora
