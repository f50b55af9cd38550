#pragma once
// The tray menu's texts, Portuguese or English by the system's language.
#include <string_view>

namespace orvel::shell {

struct TrayTexts {
  std::string_view open, save, quit;
};

inline TrayTexts tray_texts(bool portuguese) {
  if (portuguese) return {"Abrir o Orvel Backup", "Salvar agora", "Sair"};
  return {"Open Orvel Backup", "Save now", "Quit"};
}

// The pause item names the action its next click performs.
inline std::string_view pause_text(bool paused, bool portuguese) {
  if (portuguese) return paused ? "Continuar" : "Pausar";
  return paused ? "Resume" : "Pause";
}

}  // namespace orvel::shell
