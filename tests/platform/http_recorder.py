"""A loopback HTTP peer that records requests byte for byte, for the
conformance suite on both systems (under Wine it is started as a Linux
program, so it talks to the test only through files).

    http_recorder.py FOLDER COUNT

Listens on 127.0.0.1 at a port the system picks and writes the port number to
FOLDER/port. Each of the next COUNT requests (head and a body framed by
Content-Length or chunked encoding) is written whole to FOLDER/request-N
(N from 0) before the answer "200 OK" with the body "ok" goes back. Ends after
COUNT requests or 15 seconds without a connection.
"""
import os
import socket
import sys


def write_file(folder, name, data):
    # Written beside, then renamed, so a reader never sees half a file.
    temp = os.path.join(folder, name + ".part")
    with open(temp, "wb") as out:
        out.write(data)
    os.replace(temp, os.path.join(folder, name))


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")[1:]
    length = 0
    chunked = False
    for line in lines:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"transfer-encoding" and b"chunked" in value.lower():
            chunked = True
    if chunked:
        while not body.endswith(b"0\r\n\r\n"):
            chunk = connection.recv(65536)
            if not chunk:
                break
            body += chunk
    else:
        while len(body) < length:
            chunk = connection.recv(65536)
            if not chunk:
                break
            body += chunk
    return head + b"\r\n\r\n" + body


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    server.settimeout(15)
    write_file(folder, "port", str(server.getsockname()[1]).encode())
    for index in range(count):
        try:
            connection, _ = server.accept()
        except socket.timeout:
            break
        with connection:
            connection.settimeout(10)
            write_file(folder, "request-%d" % index, read_request(connection))
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")


if __name__ == "__main__":
    main()
