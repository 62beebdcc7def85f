// quillmarsh-pack: builds the resource bundles and their version table from a folder of assets.
// The cipher key comes from --key-file or the environment variable QUILLMARSH_CIPHER_KEY; it is
// never taken on the command line and never printed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>

#include "resources/ResEncoder.h"
#include "tools/pack/Packer.h"

int main(int argc, char** argv) {
  CLI::App app{"Builds resource bundles and their version table from a folder of assets"};
  PackOptions options;
  std::string keyFile;
  bool quiet = false;
  app.add_option("--assets", options.assets, "folder of assets (holds Assets/...)")->required();
  app.add_option("--config", options.config, "JSON description of the bundles")->required();
  app.add_option("--out", options.out, "output folder")->required();
  app.add_option("--key-file", keyFile, "file holding the cipher key (one line)");
  app.add_flag("--quiet", quiet, "print nothing on success");
  CLI11_PARSE(app, argc, argv);

  try {
    std::string key;
    if (!keyFile.empty()) {
      std::ifstream in(keyFile, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read the key file " + keyFile);
      key.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    } else if (const char* env = std::getenv("QUILLMARSH_CIPHER_KEY")) {
      key = env;
    }
    if (!key.empty()) ResEncoder::SetKey(key);

    const auto bundles = Packer::Pack(options);
    if (!quiet) {
      for (const auto& b : bundles) {
        std::printf("%s\t%s\t%u\t%lld\n", b.name.c_str(), b.hash.c_str(), b.crc,
                    static_cast<long long>(b.size));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmarsh-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
