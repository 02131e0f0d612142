#!/usr/bin/python3
# A loopback FTP server for the tests: one user with a password read from standard input, rooted in a
# folder, on a free port that it prints once it listens. Every command it receives goes to the log file.
# An optional fourth argument holds comma-separated behaviours:
#   refuse-active  PORT and EPRT are answered "550 Permission denied." (a server that allows passive mode only)
#   freeze-stor    the server stops itself (SIGSTOP) once 1 MiB of an upload has arrived
#   freeze-retr    the same once 1 MiB of a download has been sent
#   freeze-next    the same at the first command after an upload (between two files)
# A stopped server keeps its connections and answers nothing, as a hung server does.
import logging
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

FREEZE_AFTER = 1 << 20


frozen = []


def freeze():
    # Once: a server continued to be ended must not stop again at its next read.
    if not frozen:
        frozen.append(True)
        # Sent to this thread, so that it stops before it runs on; the others follow.
        signal.pthread_kill(threading.get_ident(), signal.SIGSTOP)


def main():
    root, user, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
    options = set(filter(None, (sys.argv[4] if len(sys.argv) > 4 else "").split(",")))
    password = sys.stdin.readline().rstrip("\n")
    logging.basicConfig(filename=log_path, level=logging.DEBUG, format="%(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    class Data(DTPHandler):
        def handle_read(self):
            DTPHandler.handle_read(self)
            if "freeze-stor" in options and self.tot_bytes_received >= FREEZE_AFTER:
                freeze()

        handle_read_event = handle_read

        def send(self, data):
            sent = DTPHandler.send(self, data)
            if "freeze-retr" in options and self.tot_bytes_sent >= FREEZE_AFTER:
                freeze()
            return sent

    class Handler(FTPHandler):
        stored = False

        def process_command(self, cmd, *args, **kwargs):
            # The client sends its next command only once the upload's final reply has come.
            if "freeze-next" in options and self.stored:
                freeze()
            FTPHandler.process_command(self, cmd, *args, **kwargs)
            if cmd == "STOR":
                self.stored = True

        def ftp_PORT(self, line):
            if "refuse-active" in options:
                return self.respond("550 Permission denied.")
            return FTPHandler.ftp_PORT(self, line)

        def ftp_EPRT(self, line):
            if "refuse-active" in options:
                return self.respond("550 Permission denied.")
            return FTPHandler.ftp_EPRT(self, line)

    handler = Handler
    handler.authorizer = authorizer
    handler.dtp_handler = Data
    if "freeze-retr" in options:
        handler.use_sendfile = False  # the kernel's sendfile would send the file past the counting
    handler.log_prefix = ""
    # A refused login is answered at once, not after pyftpdlib's three seconds against guessing.
    handler.auth_failed_timeout = 0
    # Passwords never reach the log: pyftpdlib masks PASS in its command log.
    # One thread and poller per session: the single shared poller can close an active data channel twice and
    # drop the next session that got its descriptor number, which leaves that client waiting for a reply.
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
