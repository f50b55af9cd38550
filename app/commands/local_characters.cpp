/*
 * Lists what the game folders on this computer say about characters: the numbers of their data
 * folders, joined with the server's nicknames, and the names found in screenshot file names. Both
 * walks go install by install and collect into sets, so many files of one character give one
 * entry. Setting a nickname only passes on to the server.
 */
#include "app/commands/local_characters.hpp"

#include <set>

#include "core/api/profiles.hpp"
#include "core/client/category.hpp"
#include "core/client/installs.hpp"
#include "core/client/scan.hpp"
#include "core/engine/shot_check.hpp"

namespace orvel::commands {

json::Value character_ref_to_json(const CharacterRef& ref) {
  json::Value v = json::Value::object();
  client::channel_field(v, ref.channel);
  v["id"] = ref.id;
  v["nickname"] = ref.nickname ? json::Value(*ref.nickname) : json::Value();
  return v;
}

ApiExpected<std::vector<CharacterRef>> local_characters(const SignedInCall& call) {
  auto nicknames = api::get_nicknames(call.client);
  // Unlike the history page, a failed nickname fetch ends the call here, before any install is
  // scanned.
  if (!nicknames) return std::unexpected(std::move(nicknames.error()));
  std::vector<CharacterRef> out;
  for (const auto& install : client::find_installs()) {
    std::set<std::string> numbers;  // byte order: "10" before "9"
    for (const auto& file : client::list_client_files(install.dir, client::Category::Characters)) {
      // characterdata/<number>/<file>
      auto first = file.path.find('/');
      // For "characterdata/10/a.dat" the slashes are at 13 and 16, so substr(14, 2) gives "10". A
      // path with fewer than two slashes is skipped.
      auto second = file.path.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      numbers.insert(file.path.substr(first + 1, second - first - 1));
    }
    for (const auto& number : numbers) {
      // The set is per install, so a number present in two installs gives two refs, told apart by
      // channel.
      CharacterRef ref{install.channel, number, std::nullopt};
      if (auto it = nicknames->find(number); it != nicknames->end()) ref.nickname = it->second;
      out.push_back(std::move(ref));
    }
  }
  return out;
}

ApiResult local_characters_body(const SignedInCall& call) {
  auto refs = local_characters(call);
  if (!refs) return std::unexpected(std::move(refs.error()));
  json::Value list = json::Value::array();
  for (const auto& ref : *refs) list.push_back(character_ref_to_json(ref));
  return list;
}

ApiResult set_nickname_body(const SignedInCall& call, std::string id, std::string name) {
  return as_null(api::put_nickname(call.client, id, name));
}

Result screenshot_names_body(const LocalCall&) {
  std::set<std::string> names;  // byte order: "Knight" before "knight"
  for (const auto& install : client::find_installs()) {
    for (const auto& file : client::list_client_files(install.dir, client::Category::Screenshots)) {
      std::string_view name = file.path;
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept as
      // the name.
      name.remove_prefix(name.rfind('/') + 1);
      if (!engine::parse_shot_name(name)) continue;
      if (auto split = engine::shot_character_event(name)) names.insert(split->character);
    }
  }
  json::Value list = json::Value::array();
  for (const auto& name : names) list.push_back(name);
  return list;
}

}  // namespace orvel::commands
