// packtool: lists, extracts and creates resource packs.
//   packtool list <pack>
//   packtool extract <pack> <member> <out-file>
//   packtool extract-all <pack> <out-dir>
//   packtool create <pack> [-z] <file>...      (-z: LZSS-pack the files after it)
// Before it lists or extracts, every member must lie inside the pack file: a
// damaged directory is named by its first bad member, never shown as data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "HostServices.h"
#include "PackWriter.h"
#include "ResFile.h"

namespace
{
int sUsage()
{
  fprintf(stderr, "usage: packtool list <pack>             members: name, stored and unpacked bytes, packing\n"
                  "       packtool extract <pack> <member> <out-file>\n"
                  "       packtool extract-all <pack> <out-dir>  (the folder is made when missing)\n"
                  "       packtool create <pack> [-z] <file>...  (-z: LZSS-pack the files after it)\n");
  return 2;
}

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
      fprintf(stderr, "packtool: cannot make the folder %s (a file or link of that name is in the way)\n",
              dir.c_str());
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
    fprintf(stderr, "packtool: %s is not a folder\n", dir.c_str());
    return false;
  }
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/')
      continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      fprintf(stderr, "packtool: cannot make the folder %s: %s\n", part.c_str(), strerror(errno));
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
    // A flag byte and eight references of 18 bytes: 17 bytes of stream give
    // at most 144, under nine a byte.
    else if (e->mCompression == 2 && (int64_t)pack.mfFileUnpackedLength(i) > 9 * (int64_t)(e->mStoredSize - 4))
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

bool sExtract(CResFile &pack, int index, const std::string &to)
{
  int length = pack.mfFileRead(index);
  // The read's own reason, before the next call clears it.
  std::string why = pack.mfGetError() ? pack.mfGetError() : "cannot read member " + std::string(pack.mfEntry(index)->mName);
  const void *data = pack.mfFileGetBuf(index);
  // A member that is empty by its own record extracts as an empty file; any
  // other failed read is reported with the pack's own reason.
  bool empty = length == 0 && pack.mfFileUnpackedLength(index) == 0;
  if (!empty && (length <= 0 || !data)) {
    fprintf(stderr, "packtool: %s\n", why.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!empty)
    bytes.assign((const uint8_t *)data, (const uint8_t *)data + length);
  if (!gfWriteFileBytes(to, bytes)) {
    fprintf(stderr, "packtool: cannot write %s\n", to.c_str());
    return false;
  }
  return true;
}

int sCreate(int argc, char **argv)
{
  std::vector<SPackMember> members;
  bool pack = false;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-z")) {
      pack = true;
      continue;
    }
    SPackMember m;
    struct stat st;
    if (stat(argv[i], &st) == 0 && !S_ISREG(st.st_mode)) {
      fprintf(stderr, "packtool: %s is not a plain file\n", argv[i]);
      return 1;
    }
    if (!gfReadFileBytes(argv[i], m.mData)) {
      fprintf(stderr, "packtool: cannot read %s\n", argv[i]);
      return 1;
    }
    const char *slash = strrchr(argv[i], '/');
    m.mName = slash ? slash + 1 : argv[i];
    if (m.mName.size() > 63) {
      fprintf(stderr, "packtool: member name too long: %s\n", m.mName.c_str());
      return 1;
    }
    m.mCompression = pack ? 2 : 0;
    members.push_back(m);
  }
  if (members.empty())
    return sUsage();
  if (!gfWriteFileBytes(argv[2], gfBuildPack(members))) {
    fprintf(stderr, "packtool: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    return sUsage();
  std::string cmd = argv[1];
  int wanted = cmd == "list" ? 3 : cmd == "extract" ? 5 : cmd == "extract-all" ? 4 : cmd == "create" ? -1 : 0;
  if (!wanted) {
    fprintf(stderr, "packtool: unknown command \"%s\"\n", argv[1]);
    return sUsage();
  }
  if (wanted > 0 ? argc != wanted : argc < 4)
    return sUsage();
  if (cmd == "create")
    return sCreate(argc, argv);
  CHost host;
  gfCopySystemInfo(host.mInfo);
  int result = 0;
  {
    CResFile pack(argv[2]);
    struct stat st;
    std::string damage;
    if (!pack.Open(RA_Read)) {
      fprintf(stderr, "packtool: %s\n", pack.mfGetError() ? pack.mfGetError() : "cannot open");
      result = 1;
    } else if (stat(argv[2], &st) != 0 || !(damage = sDamage(pack, (long)st.st_size)).empty()) {
      fprintf(stderr, "packtool: %s is damaged: %s\n", argv[2], damage.empty() ? "cannot stat" : damage.c_str());
      result = 1;
    } else if (cmd == "list") {
      printf("%-64s %10s %10s %s\n", "name", "stored", "unpacked", "packing");
      for (int i = 0; i < pack.mfNumFiles(); i++) {
        const SResDirEntry *e = pack.mfEntry(i);
        int unpacked = pack.mfFileUnpackedLength(i);
        printf("%-64s %10d %10d %s\n", e->mName, e->mStoredSize, unpacked,
               e->mCompression == 0 ? "stored" : e->mCompression == 2 ? "lzss" : "unknown");
      }
    } else if (cmd == "extract") {
      int i = pack.mfFileGetNum(argv[3]);
      if (i < 0 || !sExtract(pack, i, argv[4])) {
        if (i < 0)
          fprintf(stderr, "packtool: %s\n", pack.mfGetError());
        result = 1;
      }
    } else if (!sOutputFolder(argv[3])) {
      result = 1;
    } else {
      // Member names are outside input: each lands below the output folder.
      int written = 0;
      for (int i = 0; i < pack.mfNumFiles(); i++) {
        std::string rel;
        if (!sSafeMemberPath(pack.mfEntry(i)->mName, rel)) {
          fprintf(stderr, "packtool: skipping member with unsafe name <%s>\n", pack.mfEntry(i)->mName);
          result = 1;
          continue;
        }
        if (sMakeParents(argv[3], rel) && sExtract(pack, i, std::string(argv[3]) + "/" + rel))
          written++;
        else
          result = 1;
      }
      printf("packtool: %d of %d members written into %s\n", written, pack.mfNumFiles(), argv[3]);
    }
  }
  CResFile::mfCloseAll();
  return result;
}
