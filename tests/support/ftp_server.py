"""A small FTP server on loopback for wren's tests and demo, with faults on request.

Run with Debian's /usr/bin/python3 (python3-pyftpdlib). It binds a free port, prints it on the
first line of stdout ("PORT <n>") and serves until it gets SIGTERM or SIGINT. Every RETR argument
is appended, as the client sent it, to the file named by --log.

With --cert and --key it speaks FTP over explicit TLS (python3-openssl) and requires it for the
login and the data. Every command's name is appended, as received, to the file named by
--commands, whatever it did.

Faults (--fault):
  none        serve files as they are
  retr-hang   RETR is never answered
  stall       the data channel sends --after bytes, then nothing, and stays open
  drop        the data channel sends --after bytes, then the whole session is cut
  trickle     the data channel sends 2 bytes a second: never stalled, never done
  tls-only    the login is refused as by a server that takes it only over TLS
  silent      connections are taken, and never greeted or answered
  tls-data-closed  RETR's TLS data connection is closed once secured, before any data, and
              the reply says the login's TLS session was not reused on it
"""
import argparse
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--commands")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--fault", default="none", choices=["none", "retr-hang", "stall", "drop", "trickle", "tls-only", "silent", "tls-data-closed"])
    parser.add_argument("--after", type=int, default=1000)
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    class FaultyDTP(DTPHandler):
        def send(self, data):
            left = args.after - self.tot_bytes_sent
            if left <= 0:
                if args.fault == "drop":
                    self.cmd_channel.close()
                else:
                    self.del_channel()  # stays open, never writes again
                return 0
            return super().send(data[:left])

    class TrickleDTP(ThrottledDTPHandler):
        write_limit = 2  # with buffers cut to match, two bytes a second

    base, data_base = FTPHandler, DTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class TlsData(TLS_DTPHandler):
            # Debian's 1.5.7 stops reading a data channel that is not receiving, handshake or not,
            # and the client's part of the handshake is then never read.
            def readable(self):
                return self._ssl_accepting or super().readable()

            def handle_ssl_established(self):
                if self.cmd_channel.refusal_pending:
                    self.refuse()

            # As a server does that finds the data connection's TLS session not reused: the
            # handshake completes, the connection is closed, and only then the reply says why.
            def refuse(self):
                self.cmd_channel.refusal_pending = False
                self.close()
                self.cmd_channel.respond("522 SSL connection failed: session reuse required")

        class TlsHandler(TLS_FTPHandler):
            certfile = args.cert
            keyfile = args.key
            tls_control_required = True
            tls_data_required = True

        base, data_base = TlsHandler, TlsData

    class Handler(base):
        auth_failed_timeout = 0  # the default 3 s makes a refused login look like a time-out
        use_sendfile = False  # so that FaultyDTP.send sees every byte
        dtp_handler = {"stall": FaultyDTP, "drop": FaultyDTP, "trickle": TrickleDTP}.get(
            args.fault, data_base)

        def handle(self):
            if args.fault != "silent":
                super().handle()

        def pre_process_command(self, line, cmd, arg):
            if args.commands:
                with open(args.commands, "a") as log:
                    log.write(cmd + "\n")
            if cmd == "RETR":
                with open(args.log, "a") as log:
                    log.write(arg + "\n")
            if cmd in ("USER", "PASS") and args.fault == "tls-only":
                self.respond("530 Non-anonymous sessions must use encryption.")
                return None
            return super().pre_process_command(line, cmd, arg)

        refusal_pending = False

        def ftp_RETR(self, file):
            if args.fault == "retr-hang":
                return None
            if args.fault == "tls-data-closed":
                self.respond("150 Opening BINARY mode data connection.")
                data = self.data_channel
                if data is not None and data._ssl_established:
                    data.refuse()
                else:
                    self.refusal_pending = True
                return None
            return super().ftp_RETR(file)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elr")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)

    def stop(*_):
        server.close_all()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
