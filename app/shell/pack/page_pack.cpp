// Build step: turns a folder of page files into one generated C++ table.
// Every file is stored Brotli-compressed with its content type; script files
// and the inline scripts of HTML documents are hashed into the sources the
// page's content security policy lists.
//
//   orvel_page_pack table <folder> <symbol> <out.cpp> [options]
//                                 a table of every file of the folder, with
//     --leave-out <dir>           a folder under it that is not served (sources)
//     --add <key>=<file>          a file made by the build, served under key
//   orvel_page_pack text <file> <symbol> <out.cpp>      one text as a string_view
//
// A missing or empty folder gives an empty table, so the program builds
// before the page exists.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return s.str();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string content_type(const fs::path& p) {
  const std::string ext = lower(p.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".txt") return "text/plain";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// The CSP hash source of a script text: line ends normalised to LF first, so
// the hash does not depend on how the file was checked out.
std::string hash_source(std::string_view text) {
  std::string norm;
  norm.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      norm.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      norm.push_back(text[i]);
    }
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(norm.data()), norm.size());
  char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The bodies of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t after = pos + 7;
    if (after < low.size() && low[after] != '>' &&
        !std::isspace(static_cast<unsigned char>(low[after]))) {
      pos = after;
      continue;
    }
    const std::size_t tag_end = low.find('>', after);
    if (tag_end == std::string::npos) break;
    const std::string tag = low.substr(after, tag_end - after);
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t i = tag.find("src"); i != std::string::npos; i = tag.find("src", i + 1)) {
      const bool start = i == 0 || std::isspace(static_cast<unsigned char>(tag[i - 1]));
      std::size_t j = i + 3;
      while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
      if (start && (j == tag.size() || tag[j] == '=')) has_src = true;
    }
    if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

std::string brotli(const std::string& bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string byte_array(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
    out += (i % 24 == 23) ? ",\n" : ",";
  }
  return out;
}

void write_if_changed(const fs::path& out, const std::string& text) {
  std::error_code ec;
  if (fs::exists(out, ec) && read_all(out) == text) return;
  fs::create_directories(out.parent_path(), ec);
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + out.string());
}

struct File {
  std::string key;
  fs::path path;
};

struct TableOptions {
  std::vector<std::string> leave_out;  // folders relative to the table's folder
  std::vector<File> added;
};

int pack_table(const fs::path& folder, const std::string& symbol, const fs::path& out,
               const TableOptions& options) {
  std::vector<File> files;
  std::error_code ec;
  const auto left_out = [&](const std::string& rel) {
    return std::any_of(options.leave_out.begin(), options.leave_out.end(),
                       [&](const std::string& dir) { return rel.starts_with(dir + "/"); });
  };
  if (fs::is_directory(folder, ec)) {
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string rel = fs::relative(it->path(), folder).generic_string();
      if (rel.empty() || rel.front() == '.' || rel.find("/.") != std::string::npos) continue;
      if (left_out(rel)) continue;
      files.push_back({"/" + rel, it->path()});
    }
  }
  for (const File& add : options.added) {
    if (!fs::is_regular_file(add.path, ec))
      throw std::runtime_error("no file " + add.path.string());
    std::erase_if(files, [&](const File& f) { return f.key == add.key; });
    files.push_back(add);
  }
  // One fixed walk order: the policy's hash list follows it.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::ostringstream src;
  src << "// Generated by orvel_page_pack from " << folder.generic_string()
      << ". Do not edit.\n#include \"app/shell/page_table.hpp\"\n\nnamespace orvel::shell "
         "{\nnamespace {\n";
  std::vector<std::string> scripts;
  std::ostringstream entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_all(files[i].path);
    const std::string type = content_type(files[i].path);
    const std::string packed = brotli(bytes);
    src << "const unsigned char data" << i << "[] = {\n" << byte_array(packed) << "\n};\n";
    std::string inline_list = "{}";
    if (type == "text/html") {
      const auto found = inline_scripts(bytes);
      if (!found.empty()) {
        src << "const std::string_view inline" << i << "[] = {";
        for (const auto& s : found) src << cpp_string(hash_source(s)) << ",";
        src << "};\n";
        inline_list = "inline" + std::to_string(i);
      }
    }
    if (type == "text/javascript") scripts.push_back(hash_source(bytes));
    entries << "    {" << cpp_string(files[i].key) << ", " << cpp_string(type) << ", {data" << i
            << ", sizeof data" << i << "}, " << bytes.size() << "u, " << inline_list << "},\n";
  }
  if (!files.empty()) src << "const PageFile files[] = {\n" << entries.str() << "};\n";
  if (!scripts.empty()) {
    src << "const std::string_view script_hashes[] = {";
    for (const auto& s : scripts) src << cpp_string(s) << ",";
    src << "};\n";
  }
  src << "}  // namespace\n\nconst PageTable& " << symbol << "() {\n  static const PageTable table{"
      << (files.empty() ? "{}" : "files") << ", " << (scripts.empty() ? "{}" : "script_hashes")
      << "};\n  return table;\n}\n\n}  // namespace orvel::shell\n";
  write_if_changed(out, src.str());
  return 0;
}

int pack_text(const fs::path& file, const std::string& symbol, const fs::path& out) {
  std::ostringstream src;
  src << "// Generated by orvel_page_pack from " << file.filename().generic_string()
      << ". Do not edit.\n#include <string_view>\n\nnamespace orvel::shell {\n\nextern const "
         "std::string_view "
      << symbol << ";\nconst std::string_view " << symbol << " = " << cpp_string(read_all(file))
      << ";\n\n}  // namespace orvel::shell\n";
  write_if_changed(out, src.str());
  return 0;
}

int usage() {
  std::cerr << "usage: orvel_page_pack table <folder> <symbol> <out.cpp> [--leave-out <dir>] "
               "[--add <key>=<file>]...\n"
               "       orvel_page_pack text <file> <symbol> <out.cpp>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  if (sodium_init() < 0) {
    std::cerr << "orvel_page_pack: libsodium does not start\n";
    return 1;
  }
  try {
    const std::string mode = argv[1];
    if (mode == "table") {
      TableOptions options;
      for (int i = 5; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[i + 1];
        const std::size_t eq = value.find('=');
        if (flag == "--leave-out") {
          options.leave_out.push_back(value);
        } else if (flag == "--add" && eq != std::string::npos && value.starts_with("/")) {
          options.added.push_back({value.substr(0, eq), value.substr(eq + 1)});
        } else {
          return usage();
        }
      }
      return pack_table(argv[2], argv[3], argv[4], options);
    }
    if (argc == 5 && mode == "text") return pack_text(argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::cerr << "orvel_page_pack: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "orvel_page_pack: unknown mode\n";
  return 2;
}
