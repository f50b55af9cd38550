#pragma once
// The server's behaviour behind HTTP: routes over the state.
#include <memory>

#include "devserver/http.hpp"
#include "devserver/server.hpp"
#include "devserver/state.hpp"

namespace orvel::devserver {

class Service {
 public:
  explicit Service(const Options& options);
  ~Service();
  Reply handle(Request& request);
  Store& store();  // for the test hooks; lock its mutex

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvel::devserver
