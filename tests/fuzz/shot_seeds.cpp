// Writes the fuzz seeds into the folder named by the one argument: client
// screenshots in each of the harness's forms, and a few names.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/png_builder.hpp"
#include "tests/fuzz/shot_input.hpp"

using namespace orvel;

namespace {

void write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shot_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  fixtures::ShotOptions rgba;
  rgba.colour = 6;
  rgba.width = 32;
  rgba.height = 32;
  rgba.idat_parts = 3;
  int n = 0;
  for (const auto& options : {fixtures::ShotOptions{}, rgba}) {
    const fixtures::ShotPng png = fixtures::client_shot(options);
    write(dir, "whole-" + std::to_string(n), std::string(1, fuzz::kWholeFile) + png.bytes());

    // The same chunks; the image data once deflated and once as raw rows
    // that the harness deflates.
    std::string chunks(1, fuzz::kChunks), rows(1, fuzz::kChunks);
    bool rows_added = false;
    for (const auto& c : png.chunks) {
      fuzz::append_chunk(chunks, 0, c.type, c.data);
      if (c.type != "IDAT") {
        fuzz::append_chunk(rows, 0, c.type, c.data);
      } else if (!rows_added) {
        rows_added = true;
        fuzz::append_chunk(
            rows, 1, "IDAT",
            fixtures::shot_rows(options.width, options.height, options.colour == 6 ? 4 : 3, 1, 0));
      }
    }
    write(dir, "chunks-" + std::to_string(n), chunks);
    write(dir, "rows-" + std::to_string(n), rows);
    ++n;
  }
  int k = 0;
  for (const std::string name : {std::string(fixtures::kShotName),
                                 std::string("2024-02-31_235960999_Sir O'Neil-Jr. Max_LevelUp.png"),
                                 std::string(fixtures::kShotTime)})
    write(dir, "name-" + std::to_string(k++), std::string(1, fuzz::kName) + name);
  return 0;
}
