"""The project's QESA test server."""
