"""The main thread's wait for the server's end: SIGTERM or SIGINT, or the end
of the stdin watch.

A Python signal handler runs in the main thread between two bytecodes, so
also in the middle of the wait and in the middle of itself when signals come
in a burst. It must take no lock: a threading.Event's set() there waits for
the lock that the interrupted wait (or the interrupted set) holds, for ever,
and every later signal joins it. So the handler sets a plain flag and writes
a byte to a pipe; the main thread sleeps in a read of that pipe."""

import os
import signal


class Shutdown:
    def __init__(self):
        self.requested = False
        self._read, self._write = os.pipe()
        os.set_blocking(self._write, False)

    def request(self, *_):
        """The signal handler, and the stdin watch's last word: re-entrant,
        takes no lock, never blocks."""
        self.requested = True
        try:
            os.write(self._write, b'.')
        except BlockingIOError:
            pass  # the pipe is full: bytes wait for the reader already

    def install(self, signals=(signal.SIGTERM, signal.SIGINT)):
        for sig in signals:
            signal.signal(sig, self.request)

    def wait(self):
        """Returns once request() ran, before or during the wait."""
        while not self.requested:
            # A signal interrupts the read, runs its handler, and the read
            # goes on and finds the handler's byte.
            os.read(self._read, 64)
