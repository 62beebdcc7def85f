#include "resources/FileHelper.h"

#include <unicode/ucnv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/SafePath.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kUtf32LeMark{"\xFF\xFE\x00\x00", 4};
constexpr std::string_view kUtf32BeMark{"\x00\x00\xFE\xFF", 4};

// ICU converter name of a Unicode encoding other than UTF-8.
const char* IcuName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Unicode: return "UTF-16LE";
    case TextEncoding::BigEndianUnicode: return "UTF-16BE";
    case TextEncoding::UTF32: return "UTF-32LE";
    default: return "UTF-8";
  }
}

std::string Convert(const char* to, const char* from, std::string_view input) {
  if (input.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::string out(input.size() * 4 + 16, '\0');
  int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), input.data(),
                           static_cast<int32_t>(input.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n), '\0');
    n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), input.data(),
                     static_cast<int32_t>(input.size()), &status);
  }
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("FileHelper: text conversion failed: ") +
                             u_errorName(status));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// A byte-order mark at the start of a text read in some encoding: its length and the encoding it
// selects (null for UTF-8).
struct Mark {
  size_t length;
  const char* icuName;
};

std::optional<Mark> LeadingMark(std::string_view bytes, TextEncoding encoding) {
  if (StartsWith(bytes, kUtf8Mark)) return Mark{kUtf8Mark.size(), nullptr};
  // FF FE 00 00 is also the UTF-16LE mark before U+0000: read as UTF-16LE it is taken that way, so
  // that such a text reads back as it was written.
  if (StartsWith(bytes, kUtf32LeMark) && encoding != TextEncoding::Unicode)
    return Mark{kUtf32LeMark.size(), "UTF-32LE"};
  if (StartsWith(bytes, kUtf32BeMark)) return Mark{kUtf32BeMark.size(), "UTF-32BE"};
  if (StartsWith(bytes, kUtf16LeMark)) return Mark{kUtf16LeMark.size(), "UTF-16LE"};
  if (StartsWith(bytes, kUtf16BeMark)) return Mark{kUtf16BeMark.size(), "UTF-16BE"};
  return std::nullopt;
}

}  // namespace

std::string FileHelper::FullPath(const std::string& fileName) {
  return engine::SafePath::Join(engine::DeviceProfile::PersistentDataPath(), fileName, true);
}

bool FileHelper::WriteFileByString(const std::string& fileName, std::string_view text) {
  if (!engine::SafePath::IsInside(fileName, true)) return false;
  std::string bytes(kUtf8Mark);
  bytes.append(text);
  return engine::AtomicFile::Write(engine::DeviceProfile::PersistentDataPath() + "/" + fileName,
                                   bytes);
}

void FileHelper::WriteFileByBytes(const std::string& fileName,
                                  std::span<const std::uint8_t> fileData) {
  const std::string path = FullPath(fileName);
  std::string error;
  const std::string_view bytes(reinterpret_cast<const char*>(fileData.data()), fileData.size());
  if (!engine::AtomicFile::Write(path, bytes, &error)) {
    throw std::runtime_error("FileHelper: cannot write " + fileName + ": " + error);
  }
}

void FileHelper::WriteFileByString(const std::string& fileName, std::string_view fileS,
                                   TextEncoding encoding) {
  const std::string bytes = EncodeText(fileS, encoding, true);
  WriteFileByBytes(fileName, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size()));
}

std::vector<std::uint8_t> FileHelper::ReadFileToBytes(const std::string& fileName) {
  const std::string path = FullPath(fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw std::runtime_error("FileHelper: no file " + fileName);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("FileHelper: cannot read " + fileName);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("FileHelper: cannot read " + fileName);
  return bytes;
}

std::string FileHelper::ReadFileToString(const std::string& fileName, TextEncoding encoding) {
  const auto bytes = ReadFileToBytes(fileName);
  return DecodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    encoding);
}

bool FileHelper::DeleteFile(const std::string& fileName) {
  const std::string path = FullPath(fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (!std::filesystem::remove(path, ec) || ec) {
    throw std::runtime_error("FileHelper: cannot delete " + fileName + ": " + ec.message());
  }
  return true;
}

bool FileHelper::HasFile(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(FullPath(fileName), ec);
}

std::string FileHelper::EncodeText(std::string_view utf8, TextEncoding encoding, bool withMark) {
  std::string body;
  std::string_view mark;  // the encoding's mark; for UTF8NoBOM the one written only when needed
  switch (encoding) {
    case TextEncoding::UTF8:
      body = utf8;
      mark = kUtf8Mark;
      break;
    case TextEncoding::UTF8NoBOM:
      body = utf8;
      mark = kUtf8Mark;
      withMark = false;
      break;
    case TextEncoding::ASCII:
      // One '?' per character that is not ASCII (continuation bytes are dropped).
      body.reserve(utf8.size());
      for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
          body.push_back(c);
        } else if ((b & 0xC0) != 0x80) {
          body.push_back('?');
        }
      }
      break;
    case TextEncoding::Unicode:
      body = Convert("UTF-16LE", "UTF-8", utf8);
      mark = kUtf16LeMark;
      break;
    case TextEncoding::BigEndianUnicode:
      body = Convert("UTF-16BE", "UTF-8", utf8);
      mark = kUtf16BeMark;
      break;
    case TextEncoding::UTF32:
      body = Convert("UTF-32LE", "UTF-8", utf8);
      mark = kUtf32LeMark;
      break;
    default:
      throw std::invalid_argument("FileHelper: unknown text encoding");
  }
  // A text whose own first bytes read as a mark (U+FEFF first, or U+0000 then U+FEFF in
  // UTF-16BE) would lose them on reading: it gets its encoding's mark in front, which the reader
  // drops, so that it reads back whole.
  if (!withMark && !mark.empty() && LeadingMark(body, encoding)) withMark = true;
  return withMark ? std::string(mark) + body : body;
}

std::string FileHelper::DecodeText(std::string_view bytes, TextEncoding encoding) {
  if (const auto mark = LeadingMark(bytes, encoding)) {
    const std::string_view rest = bytes.substr(mark->length);
    return mark->icuName ? Convert("UTF-8", mark->icuName, rest) : std::string(rest);
  }
  switch (encoding) {
    case TextEncoding::UTF8:
    case TextEncoding::UTF8NoBOM:
      return std::string(bytes);
    case TextEncoding::ASCII: {
      std::string out(bytes);
      for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      }
      return out;
    }
    default:
      return Convert("UTF-8", IcuName(encoding), bytes);
  }
}
