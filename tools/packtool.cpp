// packtool: lists, extracts and creates resource packs.
//   packtool list <pack>
//   packtool extract <pack> <member> <out-file>
//   packtool extract-all <pack> <out-dir>
//   packtool create <pack> [-z] <file>...      (-z: LZSS-pack the files after it)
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
  fprintf(stderr, "usage: packtool list <pack>\n"
                  "       packtool extract <pack> <member> <out-file>\n"
                  "       packtool extract-all <pack> <out-dir>\n"
                  "       packtool create <pack> [-z] <file>...\n");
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

void sMakeParents(const std::string &path)
{
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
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
  if (argc < 3)
    return sUsage();
  std::string cmd = argv[1];
  if (cmd == "create")
    return sCreate(argc, argv);
  CHost host;
  gfCopySystemInfo(host.mInfo);
  int result = 0;
  {
    CResFile pack(argv[2]);
    if (!pack.Open(RA_Read)) {
      fprintf(stderr, "packtool: %s\n", pack.mfGetError() ? pack.mfGetError() : "cannot open");
      result = 1;
    } else if (cmd == "list" && argc == 3) {
      for (int i = 0; i < pack.mfNumFiles(); i++) {
        const SResDirEntry *e = pack.mfEntry(i);
        int unpacked = pack.mfFileUnpackedLength(i);
        printf("%-64s %10d %10d %s\n", e->mName, e->mStoredSize, unpacked,
               e->mCompression == 0 ? "stored" : e->mCompression == 2 ? "lzss" : "unknown");
      }
    } else if (cmd == "extract" && argc == 5) {
      int i = pack.mfFileGetNum(argv[3]);
      if (i < 0 || !sExtract(pack, i, argv[4])) {
        if (i < 0)
          fprintf(stderr, "packtool: %s\n", pack.mfGetError());
        result = 1;
      }
    } else if (cmd == "extract-all" && argc == 4) {
      for (int i = 0; i < pack.mfNumFiles(); i++) {
        std::string rel;
        if (!sSafeMemberPath(pack.mfEntry(i)->mName, rel)) {
          fprintf(stderr, "packtool: skipping member with unsafe name <%s>\n", pack.mfEntry(i)->mName);
          result = 1;
          continue;
        }
        std::string to = std::string(argv[3]) + "/" + rel;
        sMakeParents(to);
        if (!sExtract(pack, i, to))
          result = 1;
      }
    } else {
      result = sUsage();
    }
  }
  CResFile::mfCloseAll();
  return result;
}
