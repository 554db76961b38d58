"""A small FTP server on loopback for wren's tests and demo, with faults on request.

Run with Debian's /usr/bin/python3 (python3-pyftpdlib). It binds a free port, prints it on the
first line of stdout ("PORT <n>") and serves until it gets SIGTERM or SIGINT. Every RETR argument
is appended, as the client sent it, to the file named by --log.

Faults (--fault):
  none        serve files as they are
  retr-hang   RETR is never answered
  stall       the data channel sends --after bytes, then nothing, and stays open
  drop        the data channel sends --after bytes, then the whole session is cut
  trickle     the data channel sends 2 bytes a second: never stalled, never done
  tls-only    the login is refused as by a server that takes it only over TLS
  silent      connections are taken, and never greeted or answered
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
    parser.add_argument("--fault", default="none", choices=["none", "retr-hang", "stall", "drop", "trickle", "tls-only", "silent"])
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

    class Handler(FTPHandler):
        auth_failed_timeout = 0  # the default 3 s makes a refused login look like a time-out
        use_sendfile = False  # so that FaultyDTP.send sees every byte
        dtp_handler = {"stall": FaultyDTP, "drop": FaultyDTP, "trickle": TrickleDTP}.get(
            args.fault, DTPHandler)

        def handle(self):
            if args.fault != "silent":
                super().handle()

        def pre_process_command(self, line, cmd, arg):
            if cmd == "RETR":
                with open(args.log, "a") as log:
                    log.write(arg + "\n")
            if cmd in ("USER", "PASS") and args.fault == "tls-only":
                self.respond("530 Non-anonymous sessions must use encryption.")
                return None
            return super().pre_process_command(line, cmd, arg)

        def ftp_RETR(self, file):
            if args.fault == "retr-hang":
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
