"""A loopback HTTPS peer that records requests byte for byte, for the TLS
tests on both systems (under Wine it starts as a Linux program, so it talks to
the test only through files; tests/support/tls_recording_peer.h drives it).

    tls_recorder.py FOLDER SAN

Makes a P-256 key and a self-signed certificate whose subjectAltName is SAN
("IP:127.0.0.1" or "DNS:name"; an address is named as a DNS entry too), written to FOLDER/cert.pem and FOLDER/cert.der,
then listens on 127.0.0.1 at a port the system picks and writes the port
number to FOLDER/port. Every request (head and a body framed by
Content-Length or chunked encoding) is written whole to FOLDER/request-N (N
from 0, in arrival order) before it is answered. The answer to a request whose
path (the target up to '?') is P is the file FOLDER/script-HEX(P), else
FOLDER/script-HEX("*"), else "200 OK" with the body "ok": a line of flags
("early": answer once the head has arrived, without reading the body; "close":
close the connection after the answer), then the answer's bytes. Connections
are kept open between requests. Ends when it is stopped, when the folder is
gone, or after ten minutes.
"""
import datetime
import ipaddress
import os
import socket
import ssl
import sys
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

IDLE_SECONDS = 10
LIFETIME_SECONDS = 600


def write_file(folder, name, data):
    # Written beside, then renamed, so a reader never sees half a file.
    temp = os.path.join(folder, name + ".part")
    with open(temp, "wb") as out:
        out.write(data)
    os.replace(temp, os.path.join(folder, name))


def make_certificate(folder, san):
    kind, _, value = san.partition(":")
    # Windows and OpenSSL match a host given as an address against the
    # address entry; Wine's SSL policy looks at DNS entries only, so an
    # address is written as both.
    names = ([x509.IPAddress(ipaddress.ip_address(value)), x509.DNSName(value)]
             if kind == "IP" else [x509.DNSName(value)])
    key = ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "kxtest")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    key_file = os.path.join(folder, "key.pem")
    with open(key_file, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM,
                                    serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    write_file(folder, "cert.pem", cert.public_bytes(serialization.Encoding.PEM))
    write_file(folder, "cert.der", cert.public_bytes(serialization.Encoding.DER))
    return os.path.join(folder, "cert.pem"), key_file


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0

    def record(self, data):
        with self.lock:
            write_file(self.folder, "request-%d" % self.count, data)
            self.count += 1

    def answer(self, target):
        path = target.split(b"?", 1)[0]
        for key in (path, b"*"):
            name = os.path.join(self.folder, "script-" + key.hex())
            try:
                with open(name, "rb") as script:
                    flags, _, answer = script.read().partition(b"\n")
                return flags.split(), answer
            except OSError:
                pass
        return [], b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"


def read_more(connection, data):
    chunk = connection.recv(65536)
    if not chunk:
        raise EOFError
    return data + chunk


def serve(recorder, connection):
    data = b""
    try:
        connection.settimeout(IDLE_SECONDS)
        while True:
            while b"\r\n\r\n" not in data:
                data = read_more(connection, data)
            head, _, data = data.partition(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            flags, answer = recorder.answer(lines[0].split(b" ")[1] if b" " in lines[0] else b"")
            body = b""
            if b"early" not in flags:
                length, chunked = 0, False
                for line in lines[1:]:
                    name, _, value = line.partition(b":")
                    name = name.strip().lower()
                    if name == b"content-length":
                        length = int(value.strip())
                    elif name == b"transfer-encoding" and b"chunked" in value.lower():
                        chunked = True
                if chunked:
                    while b"0\r\n\r\n" not in data:
                        data = read_more(connection, data)
                    end = data.index(b"0\r\n\r\n") + 5
                else:
                    while len(data) < length:
                        data = read_more(connection, data)
                    end = length
                body, data = data[:end], data[end:]
            recorder.record(head + b"\r\n\r\n" + body)
            connection.sendall(answer)
            if b"close" in flags:
                break
    except (EOFError, OSError, ssl.SSLError, ValueError, IndexError):
        pass
    finally:
        try:
            connection.close()
        except OSError:
            pass


def handshake_and_serve(context, recorder, plain):
    try:
        plain.settimeout(5)  # a client that refuses the certificate hangs up here
        connection = context.wrap_socket(plain, server_side=True)
    except (OSError, ssl.SSLError):
        plain.close()
        return
    serve(recorder, connection)


def main():
    folder, san = sys.argv[1], sys.argv[2]
    cert_file, key_file = make_certificate(folder, san)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    server.settimeout(0.2)
    write_file(folder, "port", str(server.getsockname()[1]).encode())
    recorder = Recorder(folder)
    deadline = time.monotonic() + LIFETIME_SECONDS
    while time.monotonic() < deadline and os.path.isdir(folder):
        try:
            plain, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=handshake_and_serve, args=(context, recorder, plain),
                         daemon=True).start()


if __name__ == "__main__":
    main()
