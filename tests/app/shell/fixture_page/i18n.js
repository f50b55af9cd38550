// Fixture phrase table.
const TEXT = { ready: "ready" };
