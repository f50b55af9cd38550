// The call of a native command by name, through the shell's bridge.

function invoke(name, args) {
  return Promise.resolve().then(() => window.orvel.invoke(name, args || {}));
}
