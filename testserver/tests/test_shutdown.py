"""The server ends on SIGTERM, also on a burst of them: a signal's handler runs
between any two bytecodes of the main thread, in the middle of the wait for the
end and in the middle of an earlier run of itself."""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..'))

from qesa_testserver.shutdown import Shutdown  # noqa: E402

PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
# Generous bounds for a hang, never for speed: a deadlocked wait does not end at all.
ENDS_WITHIN = 60
THREAD_ENDS_WITHIN = 20


def run_interrupted(shutdown, target, step):
    """Runs target in a thread of its own whose step-th traced bytecode runs the
    signal handler, as a signal arriving there would (a deadlock shows as a thread
    that does not end). Another thread also asks for the end, so that a wait whose
    step comes after its sleep wakes up. Answers (ended, reached)."""
    seen = {'count': 0, 'reached': False}

    def tracer(frame, event, arg):
        frame.f_trace_opcodes = True
        if event == 'opcode':
            seen['count'] += 1
            if seen['count'] == step:
                seen['reached'] = True
                shutdown.request(signal.SIGTERM, None)
        return tracer

    def run():
        sys.settrace(tracer)
        try:
            target()
        finally:
            sys.settrace(None)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(0.01)
    if thread.is_alive():
        # From a thread of its own too: a deadlocked end would hold the test.
        threading.Thread(target=shutdown.request, daemon=True).start()
    thread.join(THREAD_ENDS_WITHIN)
    return not thread.is_alive(), seen['reached']


class HandlerRunsAnywhere(unittest.TestCase):
    def sweep(self, target_of):
        """The handler at each bytecode of the target in turn, until a step lies
        beyond the target's last one."""
        for step in range(1, 10000):
            shutdown = Shutdown()
            ended, reached = run_interrupted(shutdown, target_of(shutdown), step)
            self.assertTrue(ended, 'a signal at bytecode %d left the thread waiting' % step)
            self.assertTrue(shutdown.requested)
            if not reached:
                return step
        self.fail('no end of the bytecodes')

    def test_a_signal_during_the_wait(self):
        self.assertGreater(self.sweep(lambda shutdown: shutdown.wait), 1)

    def test_a_signal_during_the_handler(self):
        self.assertGreater(self.sweep(lambda shutdown: lambda: shutdown.request(signal.SIGTERM, None)), 1)

    def test_a_full_pipe_does_not_block_the_handler(self):
        shutdown = Shutdown()
        for _ in range(200000):  # beyond any pipe's buffer
            shutdown.request(signal.SIGTERM, None)
        shutdown.wait()


def start_and_burst(signals):
    """Starts the server, sends it a burst of SIGTERMs once it served a moment, and
    answers its exit status, or None when it did not end within the bound."""
    proc = subprocess.Popen(['/usr/bin/python3', '-m', 'qesa_testserver', '--port', '0'], cwd=PACKAGE_DIR,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = proc.stdout.readline()
        if not line.startswith(b'PORTS '):
            raise AssertionError('first line %r' % line)
        time.sleep(0.1)
        for _ in range(signals):
            try:
                os.kill(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                break
        try:
            return proc.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            return None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()


class BurstsOfSigterm(unittest.TestCase):
    def test_every_start_ends(self):
        # A burst nests the handler in itself: a thousand signals at each of many
        # starts (four at a time).
        starts, signals = 60, 1000
        with ThreadPoolExecutor(max_workers=4) as pool:
            statuses = list(pool.map(lambda _: start_and_burst(signals), range(starts)))
        hung = statuses.count(None)
        self.assertEqual(hung, 0, '%d of %d starts did not end on SIGTERM' % (hung, starts))
        # It ends through its stop (0); a signal that comes after the interpreter gave
        # its handlers back ends it as well.
        self.assertEqual(set(statuses) - {0, -signal.SIGTERM}, set())


if __name__ == '__main__':
    unittest.main()
