"""INI peer for the profile tests, run with Debian's /usr/bin/python3.

  ini_peer.py write cp936|utf16 PATH     writes the fixture file
  ini_peer.py get cp936|utf16 PATH SECTION KEY
                                         prints the value (UTF-8) as Python's
                                         configparser reads it, exit 1 if absent

The fixture is written as bytes (configparser would write UTF-8): CR LF line
ends, comments, names in several cases, a section name whose last character
has the GBK trail byte ']' (0x5D), a value that is literally "error" and a
1,500-character value.
"""
import configparser
import sys

LINES = [
    "; 应用程序配置 (comment kept as it is)",
    "[General]",
    "Name = 中文名称  ",
    "Path=C:\\Program Files\\应用",
    "Status=error",
    "Empty=",
    "   ; an indented comment",
    "[网络]",
    "服务器 = 主机一",
    "Port=8080",
    "",
    "[配置乚]",
    "值乕=乚乕",
    "[Long]",
    "Text=" + "汉字" * 750,
    "[general]",
    "Name=the second General is never read",
    "[Dup]",
    "key=first",
    "KEY=second",
]


def fixture(encoding):
    text = "\r\n".join(LINES) + "\r\n"
    if encoding == "cp936":
        return text.encode("cp936")
    text += "[Emoji]\r\nFace=\U0001F600 smile\r\n"
    return b"\xff\xfe" + text.encode("utf-16-le")


def get(encoding, path, section, key):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    with open(path, encoding="utf-16" if encoding == "utf16" else "cp936") as f:
        parser.read_file(f)
    if not parser.has_option(section, key):
        return 1
    sys.stdout.buffer.write(parser.get(section, key).encode("utf-8"))
    return 0


def main(argv):
    if argv[1] == "write":
        with open(argv[3], "wb") as f:
            f.write(fixture(argv[2]))
        return 0
    if argv[1] == "get":
        return get(argv[2], argv[3], argv[4], argv[5])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
