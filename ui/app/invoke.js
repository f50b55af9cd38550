// The call of a native command by name, through the shell's bridge. With
// `options.signal` (an AbortSignal) the call can be given up: once the
// signal aborts, its promise rejects and the native side lets go of the call
// (see latest).
function invoke(name, args, options) {
  return Promise.resolve().then(() => window.orvel.invoke(name, args || {}, options));
}
