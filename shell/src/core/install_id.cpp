/*
 * Gives the same id on later runs by reading it from a file, and makes and stores a new one when
 * the file holds none that is accepted. If the folder, the random source or the write fails, the
 * caller gets the error and not an unsaved id.
 */
#include "core/install_id.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/rules.hpp"

namespace corvane {
namespace {

std::optional<std::string> read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

Result<void> write_all(const std::filesystem::path& file, const std::string& text) {
  // Written beside the target and renamed over it, so a crash never leaves a half id.
  const auto temp = std::filesystem::path(file).concat(".new");
  {
    // The stream lives in its own block so that it is closed before the rename, which some systems
    // refuse for an open file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return fail(Errc::file, "cannot write " + temp.string() + ": " + std::strerror(errno));
    }
    out << text;
    // Flushing brings out buffered write errors while they can still be reported.
    out.flush();
    if (!out) return fail(Errc::file, "cannot write " + temp.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail(Errc::file, "cannot write " + file.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

Result<std::string> install_id(const std::filesystem::path& folder, RandomSource& random) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(Errc::file, "cannot create " + folder.string() + ": " + ec.message());

  const auto file = folder / "install.id";
  if (auto text = read_all(file)) {
    if (auto id = accepted_install_id(*text)) return *id;
  }

  // 24 bytes become 32 characters, inside the 16 to 64 that accepted_install_id demands at the
  // next start.
  std::array<std::uint8_t, 24> bytes{};
  if (auto r = random.fill(bytes); !r) return r.error();
  std::string id = base64url(bytes);
  if (auto w = write_all(file, id); !w) return w.error();
  return id;
}

}  // namespace corvane
