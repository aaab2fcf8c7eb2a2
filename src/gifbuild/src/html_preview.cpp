/*
 * Builds a small HTML page that previews a GIF and writes it into a per-user folder. A fixed list
 * of template lines has its placeholders filled by line index, with the file name percent-encoded
 * as a file URL for the image and HTML-escaped for the text. The filled lines are joined with CRLF
 * after three fixed leading bytes and written without following a link. The folder is created or
 * checked for owner, type and mode before use, and may throw. The GIF size comes from encoding the
 * image into a stream that only counts bytes.
 */
#include "gifbuild/html_preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "graphics/counting_stream.h"
#include "replace_file.h"

namespace clipsmith {

namespace fs = std::filesystem;

// FillPreviewTemplate finds each placeholder by its line index (17 is the table height, 18 the
// image, 23 the name, and so on up to 43), so adding or removing a template line moves
// placeholders out of reach and they stay unfilled.
const std::vector<std::string>& PreviewTemplate() {
  // Built once on first call and shared by reference, so callers copy it before filling.
  static const std::vector<std::string> lines = {
      R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">)",
      R"(<html xmlns="http://www.w3.org/1999/xhtml">)",
      R"(<head>)",
      R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />)",
      R"(<meta http-equiv="expires" content="0" />)",
      R"(<meta http-equiv="cache-control" content="no-cache" />)",
      R"(<meta http-equiv="pragma" content="no-cache" />)",
      R"(<title>GIF Image Preview</title>)",
      R"(<style>)",
      R"(body {background-color:#EAF2EE; font-family: Tahoma, Helvetica, sans-serif; font-size: 14px; color: #555555; line-height: 200%;})",
      R"(table {background-color: #EAF2EE; border: 3px solid #D3E0DC; border-spacing: 2px;})",
      R"(.title { text-align:right; font-weight: bold; width: 200px; background-color: #D3E0DC; padding-right: 10px;})",
      R"(.content { text-align: left; background-color: #D3E0DC; padding-left: 10px;})",
      R"(.style1 {color: #FF0000; font-size: 16px;})",
      R"(</style>)",
      R"(</head>)",
      R"(<body>)",
      R"(<table width="70%" height="{{GIFTableName}}" align="center">)",
      R"(    <tr><td align="center"><img src="file:///{{GIFName}}"></td></tr>)",
      R"(</table><br />)",
      R"(<table width="70%" align="center">)",
      R"(    <tr>)",
      R"(        <td class="title">File Name:</td>)",
      R"(        <td class="content">{{GIFName}}</td>)",
      R"(    </tr>)",
      R"(    <tr>)",
      R"(        <td class="title">File Size:</td>)",
      R"(        <td class="content">{{GIFSize}}</td>)",
      R"(    </tr>)",
      R"(    <tr>)",
      R"(        <td class="title">GIF Width:</td>)",
      R"(        <td class="content">{{GIFWidth}}  pixels</td>)",
      R"(    </tr>)",
      R"(    <tr>)",
      R"(        <td class="title">GIF Height:</td>)",
      R"(        <td class="content">{{GIFHeight}} Pixels</td>)",
      R"(    </tr>)",
      R"(    <tr>)",
      R"(        <td class="title">Loop:</td>)",
      R"(        <td class="content">{{GIFLoops}} times  (0 means loop forever)</td>)",
      R"(    </tr>)",
      R"(    <tr>)",
      R"(        <td class="title">Total Frames:</td>)",
      R"(        <td class="content">{{GIFTotalFrames}}</td>)",
      R"(    </tr>)",
      R"(</table>)",
      R"()",
      R"(</body>)",
      R"(</html>)",
  };
  return lines;
}

namespace {

// Position of needle in text, ASCII letters compared without case; npos when absent.
std::size_t FindNoCase(const std::string& text, const std::string& needle, std::size_t from = 0) {
  auto lower = [](unsigned char c) { return char(std::tolower(c)); };
  if (needle.size() > text.size()) return std::string::npos;
  // The bound keeps every compared character inside text; an empty needle matches at from while
  // from is at most text.size().
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < needle.size() && same; ++j) same = lower(text[i + j]) == lower(needle[j]);
    if (same) return i;
  }
  return std::string::npos;
}

// Only the first case-insensitive match on the one given line is replaced; a line past the end or
// a missing placeholder leaves lines unchanged.
void ReplaceFirst(std::vector<std::string>& lines, std::size_t line, const std::string& placeholder,
                  const std::string& value) {
  if (line >= lines.size()) return;
  std::string& text = lines[line];
  std::size_t at = FindNoCase(text, placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

// Only these four characters change, and '&' is replaced each time, so an existing "&amp;" becomes
// "&amp;amp;".
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FileUrl(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw; on failure the path is used as given.
  fs::path absolute = fs::absolute(fs::path(path), ec);
  std::string p = ec ? path : absolute.string();
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p) {
    // The c < 0x80 test stops a locale that treats high bytes as letters from passing them
    // through, so each byte of a non-ASCII name is percent-encoded.
    if (std::isalnum(c) && c < 0x80) {
      out += char(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> FillPreviewTemplate(std::vector<std::string> lines, const TPreviewValues& values) {
  // The table is 30 pixels taller than the image: a GIFHeight of 240 gives "270".
  ReplaceFirst(lines, 17, "{{GIFTableName}}", std::to_string(values.GIFHeight + 30));

  // The template writes the scheme in front of the name; a bare path there resolves on no
  // browser here once it has a blank, '#', '%' or a non-ASCII letter, so the whole reference
  // becomes the file's URL.
  if (lines.size() > 18) {
    std::string& text = lines[18];
    const std::string placeholder = "{{GIFName}}";
    const std::string scheme = "file:///";
    std::size_t at = FindNoCase(text, placeholder);
    if (at != std::string::npos) {
      std::size_t start = at, length = placeholder.size();
      if (at >= scheme.size() && FindNoCase(text.substr(at - scheme.size(), scheme.size()), scheme) == 0) {
        start -= scheme.size();
        length += scheme.size();
      }
      text.replace(start, length, FileUrl(values.GIFFileName));
    }
  }

  // Shown as text: a name with '<' or '&' must stay text.
  ReplaceFirst(lines, 23, "{{GIFName}}", HtmlEscape(values.GIFFileName));
  // SizeText is inserted as given, without escaping.
  ReplaceFirst(lines, 27, "{{GIFSize}}", values.SizeText);
  ReplaceFirst(lines, 31, "{{GIFWidth}}", std::to_string(values.GIFWidth));
  ReplaceFirst(lines, 35, "{{GIFHeight}}", std::to_string(values.GIFHeight));
  ReplaceFirst(lines, 39, "{{GIFLoops}}", std::to_string(values.Loops));
  ReplaceFirst(lines, 43, "{{GIFTotalFrames}}", std::to_string(values.TotalFrames));
  return lines;
}

std::string PreviewPageBytes(const std::vector<std::string>& lines) {
  // Three fixed bytes come before the first line, and every line, the last included, ends in CRLF.
  std::string out = "\xEF\xBB\xBF";
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void WritePreviewPage(const std::string& pagePath, const std::vector<std::string>& lines) {
  std::string bytes = PreviewPageBytes(lines);
  // The folder is private, but the name is fixed: never write through whatever stands there.
  detail::ReplaceFileWith(pagePath, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                          /*followLink=*/false);
}

namespace detail {

std::string ChooseTempDir(const std::string& systemTemp) {
  std::error_code ec;
  std::string dir = systemTemp;
  // With error_code, a missing or unreadable folder tests false instead of throwing; the order of
  // choice is systemTemp, then /tmp, then the program's folder.
  if (dir.empty() || !fs::is_directory(dir, ec)) dir = fs::is_directory("/tmp", ec) ? "/tmp" : "";
  if (dir.empty()) return GetAppDir();
  // Always ends in '/', so "/var/tmp" becomes "/var/tmp/".
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace detail

std::string GetTempDir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  // An empty string on failure makes ChooseTempDir fall back.
  return detail::ChooseTempDir(ec ? std::string() : p.string());
}

std::string GetPreviewDir() {
  // A fixed name in a folder every user can write to is an invitation: another user could have
  // put a link there to a file of ours. Only a folder that is our own and closed to others is
  // used.
  const std::string dir = GetTempDir() + "clipsmith-" + std::to_string(::getuid());
  // Declared to return a string only to fit the call sites; it always throws.
  auto refuse = [&dir](const std::string& reason) -> std::string {
    throw EFOpenError("Cannot use folder \"" + dir + "\". " + reason);
  };
  // An existing entry is accepted here only because the lstat checks below decide whether it can
  // be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) refuse(std::strerror(errno));
  struct stat st {};
  // lstat, not stat, so a link at this name is seen as a link rather than as its target.
  if (::lstat(dir.c_str(), &st) != 0) refuse(std::strerror(errno));
  if (S_ISLNK(st.st_mode)) refuse("It is a symbolic link");
  if (!S_ISDIR(st.st_mode)) refuse("It is not a folder");
  if (st.st_uid != ::getuid()) refuse("It belongs to another user");
  // Any group or other bit triggers a chmod: mode 0755 gives 0755 & 077 = 055, so it becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) refuse(std::strerror(errno));
  return dir + "/";
}

// Each call repeats the folder checks and can throw EFOpenError.
std::string PreviewPagePath() { return GetPreviewDir() + kPreviewFileName; }

std::string GetAppDir() {
  std::error_code ec;
  // This relies on Linux's /proc; if it fails, the current folder is used, and if that is empty
  // too the result is "/".
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string dir;
  if (!ec) dir = exe.parent_path().string();
  if (dir.empty()) dir = fs::current_path(ec).string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string GetGIFSizeText(TGIFImage& image) {
  // The size of a long clip's file without its bytes in memory.
  TCountingStream encoded;
  // The whole image is encoded just to be counted; an encoder that seeks anywhere but the current
  // end makes the counting stream throw EStreamError.
  image.SaveToStream(encoded);
  return FormatGIFSize(encoded.Size(), UserNumberSeparators());
}

}  // namespace clipsmith
