#!/usr/bin/python3
# A loopback FTP server for the tests: one user with a password read from standard input, rooted in a
# folder, on a free port that it prints once it listens. Every command it receives goes to the log file.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main():
    root, user, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
    password = sys.stdin.readline().rstrip("\n")
    logging.basicConfig(filename=log_path, level=logging.DEBUG, format="%(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.log_prefix = ""
    # Passwords never reach the log: pyftpdlib masks PASS in its command log.
    # One thread and poller per session: the single shared poller can close an active data channel twice and
    # drop the next session that got its descriptor number, which leaves that client waiting for a reply.
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
