// The persistent-folder file helper as scripts see it (Host.FileHelper); encodings are numbers
// of Host.FileHelper.TextEncoding.
#include "platform/script/LuaBind.h"
#include "resources/FileHelper.h"

namespace {

void WriteFileByString(const std::string& fileName, std::string_view text, TextEncoding encoding) {
  FileHelper::WriteFileByString(fileName, text, encoding);
}

}  // namespace

void Wrap_FileHelper() {
  script::ClassBuilder<FileHelper>("FileHelper")
      .Static<&FileHelper::WriteFileByBytes>("WriteFileByBytes")
      .Static<&WriteFileByString>("WriteFileByString")
      .Static<&FileHelper::ReadFileToBytes>("ReadFileToBytes")
      .Static<&FileHelper::ReadFileToString>("ReadFileToString")
      .Static<&FileHelper::DeleteFile>("DeleteFile")
      .Static<&FileHelper::HasFile>("HasFile")
      .Enum("TextEncoding", {{"UTF8", 0}, {"UTF8NoBOM", 1}, {"Unicode", 2}, {"BigEndianUnicode", 3},
                             {"UTF32", 4}, {"ASCII", 5}})
      .Register();
}
