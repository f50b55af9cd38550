/*
 * Replaces the AppImage's file with the installer's bytes: the path is resolved and checked before
 * the atomic write, and each failure returns a Portuguese message.
 */
#include "app/update/install.hpp"

#include "platform/atomic_file.hpp"
#include "platform/file_stat.hpp"
#include "platform/process_end.hpp"

namespace orvel::update {

std::optional<std::filesystem::path> running_appimage() { return platform::running_appimage(); }

// Only builds the message; deciding that it applies is the caller's part.
UpdateFailure package_manager_failure() {
  return {
      "esta instalação não se atualiza sozinha: atualize o Orvel Backup pelo gerenciador de "
      "pacotes"};
}

std::expected<void, UpdateFailure> install_appimage(const std::filesystem::path& appimage,
                                                    std::string_view installer) {
  // Replace the file itself, not a link to it: the new file goes where the
  // old one's bytes are.
  std::error_code ec;
  // The error_code overload reports a missing file through ec instead of throwing.
  auto target = std::filesystem::canonical(appimage, ec);
  if (ec) return std::unexpected(UpdateFailure{"AppImage não encontrado: " + ec.message()});
  auto st = platform::stat_path(target);
  if (!st || !st->is_file)
    return std::unexpected(UpdateFailure{"o AppImage em execução não é um arquivo"});
  platform::WriteOptions options;
  // The written file needs its own execute bits, or the updated AppImage could not be started.
  options.mode = 0755;
  if (auto written = platform::write_file_atomic(target, installer, options); !written)
    return std::unexpected(
        UpdateFailure{"não foi possível gravar a atualização: " + written.error().message()});
  return {};
}

}  // namespace orvel::update
