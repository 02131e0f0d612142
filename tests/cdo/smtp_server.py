"""A real SMTP server on a free loopback port, for tests (Debian's aiosmtpd).

Each message received is stored in FOLDER as NNNN.eml (the DATA as received, dot-stuffing undone) beside
NNNN.json (envelope sender, receivers, login). The port is printed on the first line of standard output; the
server stops when its standard input closes.

  smtp_server.py FOLDER [--tls | --implicit-tls] [--user U --password P] [--refuse ADDRESS]...

--tls offers STARTTLS with a certificate for 127.0.0.1 made in FOLDER (FOLDER/cert.pem); --implicit-tls speaks
TLS from the first byte with such a certificate, and nothing else; --user makes AUTH available (over TLS only)
and accepts only that login; --refuse answers 550 to RCPT TO of the address.
"""
import argparse
import asyncio
import json
import os
import ssl
import subprocess
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Store:
    def __init__(self, folder, refused):
        self.folder = folder
        self.refused = set(refused)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        login = session.auth_data.login.decode() if session.authenticated else ""
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "login": login}, f)
        with open(base + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".part", base + ".eml")
        return "250 OK stored"


def tls_context(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def main():
    warnings.simplefilter("ignore")
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--tls", action="store_true")
    p.add_argument("--implicit-tls", action="store_true")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--refuse", action="append", default=[])
    a = p.parse_args()

    options = {}
    if a.tls:
        options["tls_context"] = tls_context(a.folder)
    implicit = tls_context(a.folder) if a.implicit_tls else None
    if a.user:
        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = auth_data.login == a.user.encode() and auth_data.password == a.password.encode()
            return AuthResult(success=ok, handled=False, auth_data=auth_data)
        options["authenticator"] = authenticator
        # The whole connection is TLS when it is implicit; aiosmtpd counts only STARTTLS as TLS.
        options["auth_require_tls"] = not a.implicit_tls

    handler = Store(a.folder, a.refuse)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, hostname="relay.test", **options), host="127.0.0.1", port=0,
                           ssl=implicit))
    print(server.sockets[0].getsockname()[1], flush=True)

    def wait_for_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
