// packtool: lists, extracts and creates resource packs.
//   packtool list <pack>
//   packtool extract [--replace] <pack> <member> <out-file>
//   packtool extract-all [--replace] <pack> <out-dir>
//   packtool create [--replace] <pack> [-z] <file>...  (-z: LZSS-pack the files after it)
// Before it lists or extracts, every member must lie inside the pack file: a
// damaged directory is named by its first bad member, never shown as data.
// A member whose packed data does not unpack to its stated size is damaged
// too, and no file is written for it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "HostServices.h"
#include "PackWriter.h"
#include "ReplaceFile.h"
#include "ResFile.h"
#include "ToolCli.h"

namespace
{
// The bytes a pack's 32-bit signed offsets reach, its header's and each
// directory entry's.
const uint64_t kPackRoom = 0x7FFFFFFF, kPackHeader = 20, kPackEntry = 88;

const char kUsage[] =
    "usage: packtool list <pack>             members: name, stored and unpacked bytes, packing\n"
    "       packtool extract [--replace] <pack> <member> <out-file>\n"
    "       packtool extract-all [--replace] <pack> <out-dir>   (the folder is made when missing)\n"
    "       packtool create [--replace] <pack> [-z] <file>...  (-z: LZSS-pack the files after it)\n"
    "  extract and extract-all: a file already there under the out-file's or a member's name is\n"
    "  kept, and named, unless --replace; a device or a pipe is written into; the pack itself,\n"
    "  and in the folder a link, are never written over\n"
    "  create: a pack that is one of the files is refused; a read-only file is replaced (as by\n"
    "  extract) only with --replace\n";

// Member names are outside input: they may not leave the output folder.
bool sSafeMemberPath(const std::string &name, std::string &out)
{
  std::string p = name;
  for (char &c : p)
    if (c == '\\')
      c = '/';
  if (p.empty() || p[0] == '/')
    return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    std::string part = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  out = p;
  return true;
}

// Makes the folders of a member's path below the output folder. A part that
// is there already must be a folder itself, not a link that leads elsewhere.
bool sMakeParents(const std::string &root, const std::string &rel)
{
  for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1)) {
    std::string dir = root + "/" + rel.substr(0, i);
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : mkdir(dir.c_str(), 0755) != 0) {
      gfToolSay("cannot make the folder %s (a file or link of that name is in the way)", dir.c_str());
      return false;
    }
  }
  return true;
}

// The output folder of extract-all, made (with its parents) when missing.
bool sOutputFolder(const std::string &dir)
{
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return true;
    gfToolSay("%s is not a folder", dir.c_str());
    return false;
  }
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/')
      continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      gfToolSay("cannot make the folder %s: %s", part.c_str(), strerror(errno));
      return false;
    }
  }
  printf("packtool: made the folder %s\n", dir.c_str());
  return true;
}

// The first member that the pack file cannot hold as its directory says:
// a name without its end or with control characters, a size or offset below
// zero, data running past the end of the file, or a packed member without
// its size prefix. Empty when every member is sound.
std::string sDamage(CResFile &pack, long fileSize)
{
  for (int i = 0; i < pack.mfNumFiles(); i++) {
    const SResDirEntry *e = pack.mfEntry(i);
    size_t n = strnlen(e->mName, sizeof(e->mName));
    std::string name(e->mName, n);
    for (char &c : name)
      if ((unsigned char)c < 0x20 || c == 0x7f)
        c = '?';
    char why[256];
    bool bad = true;
    if (n == 0 || n == sizeof(e->mName))
      snprintf(why, sizeof(why), "its name is %s", n ? "not ended" : "empty");
    else if (name != e->mName)
      snprintf(why, sizeof(why), "its name holds control characters");
    else if (e->mStoredSize < 0 || e->mDataOffset < 0)
      snprintf(why, sizeof(why), "its size %d or offset %d is below zero", e->mStoredSize, e->mDataOffset);
    else if ((long)e->mDataOffset + e->mStoredSize > fileSize)
      snprintf(why, sizeof(why), "its %d bytes at offset %d run past the end of the %ld-byte file", e->mStoredSize,
               e->mDataOffset, fileSize);
    else if (e->mCompression != 0 && e->mStoredSize < 4)
      snprintf(why, sizeof(why), "it is packed but holds no size prefix (%d bytes)", e->mStoredSize);
    else if (e->mCompression != 0 && pack.mfFileUnpackedLength(i) < 0)
      snprintf(why, sizeof(why), "its unpacked size %d is below zero", pack.mfFileUnpackedLength(i));
    // The most its stream can give: 144 bytes for each group of 17.
    else if (e->mCompression == 2 && pack.mfFileUnpackedLength(i) > gfLZSSMostOutput(e->mStoredSize - 4))
      snprintf(why, sizeof(why), "its unpacked size %d is more than its %d packed bytes can hold",
               pack.mfFileUnpackedLength(i), e->mStoredSize - 4);
    else
      bad = false;
    if (bad)
      return "member " + std::to_string(i + 1) + " of " + std::to_string(pack.mfNumFiles()) + " <" + name +
             ">: " + why;
  }
  return std::string();
}

enum ETaken
{
  TAKEN_WRITE,
  TAKEN_KEEP,
  TAKEN_REFUSE,
};

// The one rule of extract and extract-all for a name already taken
// (replacing: a regular file there is to be replaced). In the folder a link
// is not followed, so nothing lands outside it.
ETaken sTaken(const char *packPath, const std::string &to, bool replace, bool inFolder, bool *replacing)
{
  struct stat st;
  *replacing = false;
  if ((inFolder ? lstat(to.c_str(), &st) : stat(to.c_str(), &st)) != 0)
    return TAKEN_WRITE;
  if (gfSameFile(packPath, to.c_str())) {
    gfToolSay("%s is the pack itself: it is not written over", to.c_str());
    return TAKEN_REFUSE;
  }
  if (S_ISLNK(st.st_mode)) {
    gfToolSay("cannot write %s: a link of that name is in the way", to.c_str());
    return TAKEN_REFUSE;
  }
  if (S_ISDIR(st.st_mode)) {
    gfToolSay("cannot write %s: %s", to.c_str(), strerror(EISDIR));
    return TAKEN_REFUSE;
  }
  *replacing = S_ISREG(st.st_mode) && replace;
  return S_ISREG(st.st_mode) && !replace ? TAKEN_KEEP : TAKEN_WRITE;
}

// The member index into a file; the reader's reason (in words) when the
// member cannot be read, and nothing written then.
bool sExtract(CResFile &pack, const char *packPath, int index, const std::string &to)
{
  int length = pack.mfFileRead(index);
  // The read's own reason, before the next call clears it.
  std::string why = gfToolPackReason(pack.mfGetError());
  const void *data = pack.mfFileGetBuf(index);
  // A member that is empty by its own record extracts as an empty file.
  bool empty = length == 0 && pack.mfFileUnpackedLength(index) == 0;
  if (!empty && (length <= 0 || !data)) {
    gfToolSay("%s: %s", packPath, why.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!empty)
    bytes.assign((const uint8_t *)data, (const uint8_t *)data + length);
  return gfToolWrite(to, bytes);
}

// One member into the file asked for, under the rule of a taken name.
int sExtractOne(CResFile &pack, const char *packPath, const std::string &member, const std::string &to, bool replace)
{
  // Asked to write over what it reads: a misuse, said before anything.
  if (gfToolOutputIsInput(to, packPath, "the pack", "out-file"))
    return TOOL_MISUSE;
  int i = pack.mfFileFind(member.c_str());
  if (i < 0) {
    gfToolSay("%s: no member <%s>", packPath, member.c_str());
    return TOOL_BAD_INPUT;
  }
  bool replacing;
  ETaken taken = sTaken(packPath, to, replace, false, &replacing);
  if (taken == TAKEN_KEEP)
    gfToolSayKept(to);
  if (taken != TAKEN_WRITE || !sExtract(pack, packPath, i, to))
    return TOOL_BAD_INPUT;
  if (replacing)
    printf("packtool: replaced %s\n", to.c_str());
  return TOOL_DONE;
}

int sCreate(const std::vector<std::string> &files, int argc, char **argv)
{
  std::vector<SPackMember> members;
  uint64_t used = 0;
  bool pack = false;
  // -z counts from where it stands: the files after it are packed. The
  // first two operands are the command and the pack.
  int operands = 0;
  if (files.size() < 3)
    return gfToolUsage();
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-z")) {
      pack = true;
      continue;
    }
    if (!strcmp(argv[i], "--replace") || ++operands <= 2)
      continue;
    // Asked to write over what it reads: a misuse, said before anything.
    if (gfToolOutputIsInput(files[1], argv[i], std::string("the input ") + argv[i], "pack"))
      return TOOL_MISUSE;
    SPackMember m;
    // Offsets and sizes in a pack are 32-bit: a file it cannot hold is
    // refused before it is read.
    uint64_t room = kPackRoom - kPackHeader - kPackEntry * (members.size() + 1) - used;
    if (!gfToolReadInput(argv[i], m.mData, room, "bytes the pack has room for"))
      return TOOL_BAD_INPUT;
    used += m.mData.size();
    const char *slash = strrchr(argv[i], '/');
    m.mName = slash ? slash + 1 : argv[i];
    if (m.mName.size() > 63) {
      gfToolSay("member name too long: %s", m.mName.c_str());
      return TOOL_BAD_INPUT;
    }
    m.mCompression = pack ? 2 : 0;
    members.push_back(m);
  }
  if (members.empty() || files.size() < 2)
    return gfToolUsage();
  std::vector<uint8_t> bytes = gfBuildPack(members);
  // Packing may grow what does not pack well.
  if (bytes.size() > kPackRoom) {
    gfToolSay("%s: the pack would take %zu bytes, more than the %llu its offsets reach", files[1].c_str(),
              bytes.size(), (unsigned long long)kPackRoom);
    return TOOL_BAD_INPUT;
  }
  return gfToolWrite(files[1], bytes) ? TOOL_DONE : TOOL_BAD_INPUT;
}

// The members as the directory gives them; then each packed member is
// unpacked, and one that does not unpack to its size is named and fails the
// listing.
int sList(CResFile &pack, const char *packPath)
{
  printf("%-64s %10s %10s %s\n", "name", "stored", "unpacked", "packing");
  for (int i = 0; i < pack.mfNumFiles(); i++) {
    const SResDirEntry *e = pack.mfEntry(i);
    int unpacked = pack.mfFileUnpackedLength(i);
    printf("%-64s %10d %10d %s\n", e->mName, e->mStoredSize, unpacked,
           e->mCompression == 0 ? "stored" : e->mCompression == 2 ? "lzss" : "unknown");
  }
  fflush(stdout);
  int result = TOOL_DONE;
  for (int i = 0; i < pack.mfNumFiles(); i++)
    if (pack.mfEntry(i)->mCompression == 2 && pack.mfFileUnpackedLength(i) > 0 && pack.mfFileRead(i) <= 0) {
      gfToolSay("%s: %s", packPath, gfToolPackReason(pack.mfGetError()).c_str());
      result = TOOL_BAD_INPUT;
    }
  return result;
}

// Every member below the folder; a file already there under a member's name
// is kept (and said) unless replace.
int sExtractAll(CResFile &pack, const char *packPath, const std::string &dir, bool replace)
{
  if (!sOutputFolder(dir))
    return TOOL_BAD_INPUT;
  int result = TOOL_DONE, written = 0;
  std::vector<std::string> kept;
  for (int i = 0; i < pack.mfNumFiles(); i++) {
    std::string rel;
    // Member names are outside input: each lands below the output folder.
    if (!sSafeMemberPath(pack.mfEntry(i)->mName, rel)) {
      gfToolSay("skipping member with unsafe name <%s>", pack.mfEntry(i)->mName);
      result = TOOL_BAD_INPUT;
      continue;
    }
    std::string to = dir + "/" + rel;
    if (!sMakeParents(dir, rel)) {
      result = TOOL_BAD_INPUT;
      continue;
    }
    bool replacing;
    ETaken taken = sTaken(packPath, to, replace, true, &replacing);
    if (taken == TAKEN_KEEP)
      kept.push_back(to);
    if (taken != TAKEN_WRITE) {
      result = TOOL_BAD_INPUT;
      continue;
    }
    if (!sExtract(pack, packPath, i, to)) {
      result = TOOL_BAD_INPUT;
      continue;
    }
    written++;
    if (replacing)
      printf("packtool: replaced %s\n", to.c_str());
  }
  for (const std::string &k : kept)
    gfToolSayKept(k);
  printf("packtool: %d of %d members written into %s\n", written, pack.mfNumFiles(), dir.c_str());
  return result;
}
} // namespace

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv, kUsage, {{"-z", false}, {"--replace", false}});
  int verdict = args.mfVerdict(1, -1);
  if (verdict != TOOL_GO_ON)
    return verdict;
  const std::vector<std::string> &op = args.mOperands;
  const std::string &cmd = op[0];
  size_t wanted = cmd == "list" ? 2 : cmd == "extract" ? 4 : cmd == "extract-all" ? 3 : cmd == "create" ? 1 : 0;
  if (!wanted) {
    gfToolSay("unknown command \"%s\"", cmd.c_str());
    return gfToolUsage();
  }
  // Each option belongs to one command.
  bool extracts = cmd == "extract" || cmd == "extract-all";
  if ((args.mfHas("-z") && cmd != "create") || (args.mfHas("--replace") && !extracts && cmd != "create")) {
    gfToolSay("%s is no option of %s", args.mfHas("-z") && cmd != "create" ? "-z" : "--replace", cmd.c_str());
    return gfToolUsage();
  }
  if (cmd == "create")
    return sCreate(op, argc, argv);
  if (op.size() != wanted)
    return gfToolUsage();
  const char *path = op[1].c_str();
  // The system's reason when the file itself cannot be opened.
  if (!gfToolOpens(path))
    return TOOL_BAD_INPUT;
  CHost host;
  gfCopySystemInfo(host.mInfo);
  int result = TOOL_DONE;
  {
    CResFile pack(path);
    // A checker: a member that does not unpack to its size is damaged.
    pack.mbRefuseLong = true;
    struct stat st;
    std::string damage;
    if (!pack.Open(RA_Read)) {
      gfToolSay("%s: %s", path, gfToolPackReason(pack.mfGetError()).c_str());
      result = TOOL_BAD_INPUT;
    } else if (stat(path, &st) != 0 || !(damage = sDamage(pack, (long)st.st_size)).empty()) {
      gfToolSay("%s is damaged: %s", path, damage.empty() ? "cannot stat" : damage.c_str());
      result = TOOL_BAD_INPUT;
    } else if (cmd == "list") {
      result = sList(pack, path);
    } else if (cmd == "extract") {
      result = sExtractOne(pack, path, op[2], op[3], args.mfHas("--replace"));
    } else {
      result = sExtractAll(pack, path, op[2], args.mfHas("--replace"));
    }
  }
  CResFile::mfCloseAll();
  return result;
}
