#!/usr/bin/env python3
"""Writes the seed corpora of the data file fuzz targets into tests/fuzz/corpus/: small
well-formed files of each format, each kind the checks know, and a few near misses.
Run again after changing it; the files are committed."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(w, h, bits, compression, palette, image, info=40):
    if info == 12:
        head = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, len(image), 2835, 2835, 0, 0)
    off = 14 + len(head) + len(palette)
    return b"BM" + struct.pack("<IHHI", off + len(image), 0, 0, off) + head + palette + image


def wav(channels, rate, bits, samples, tail=b""):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples + tail
    return b"RIFF" + struct.pack("<I", len(body)) + body


def midi(tracks, division=96, kind=1):
    out = b"MThd" + struct.pack(">IHHH", 6, kind, len(tracks), division)
    for t in tracks:
        out += b"MTrk" + struct.pack(">I", len(t)) + t
    return out


def lzss_literals(data):
    """An LZSS stream of literals only: a flag byte of eight set bits before each eight."""
    out = b""
    for i in range(0, len(data), 8):
        out += b"\xff" + data[i:i + 8]
    return out


def datafile_body(objects, packed=False):
    out = b"ALL." + struct.pack(">I", len(objects))
    for name, kind, data in objects:
        out += b"propNAME" + struct.pack(">I", len(name)) + name
        if packed:
            stored = lzss_literals(data)
            out += kind + struct.pack(">Ii", len(stored), -len(data)) + stored
        else:
            out += kind + struct.pack(">II", len(data), len(data)) + data
    return out


def patch(samples=b"\x00\x40\x7f\x40\x00\xc0\x80\xc0", loop=(2, 6)):
    head = b"GF1PATCH110\0ID#000002\0" + b"\0" * 65 + struct.pack("<H", 127) + b"\0" * 109 + b"\x01" + b"\0" * 40
    layer = (b"layer\0\0\0" + struct.pack("<IIIH", len(samples), loop[0], loop[1], 22050)
             + struct.pack("<IIIH", 8176, 12543853, 261632, 0) + b"\x07" + b"\x3f" * 6 + b"\xf0" * 6
             + b"\0" * 6 + b"\x04" + struct.pack("<HH", 60, 1024) + b"\0" * 36)
    return head + layer + samples


def main():
    # pictures
    write("bmp_fuzz", "rgb32_2x2", bmp(2, 2, 32, 0, b"", b"\x10\x20\x30\x00" * 4))
    write("bmp_fuzz", "rgb24_3x2_padded", bmp(3, 2, 24, 0, b"", (b"\x01\x02\x03" * 3 + b"\0\0\0") * 2))
    write("bmp_fuzz", "rgb8_palette", bmp(3, 2, 8, 0, b"\0\0\0\0\xff\xff\xff\0", b"\x00\x01\x00\x00" * 2))
    write("bmp_fuzz", "rgb4", bmp(9, 1, 4, 0, b"\0" * 64, b"\x12\x34\x56\x78\x90\0\0\0"))
    write("bmp_fuzz", "rgb1", bmp(33, 1, 1, 0, b"\0\0\0\0\xff\xff\xff\0", b"\xaa" * 8))
    write("bmp_fuzz", "rgb16", bmp(3, 1, 16, 0, b"", b"\x1f\x00\xe0\x03\x00\x7c\0\0"))
    write("bmp_fuzz", "bitfields565", bmp(2, 1, 16, 3, struct.pack("<III", 0xf800, 0x07e0, 0x1f), b"\x1f\x00\xe0\x07"))
    write("bmp_fuzz", "bitfields32", bmp(1, 1, 32, 3, struct.pack("<III", 0xff0000, 0xff00, 0xff), b"\1\2\3\4"))
    write("bmp_fuzz", "rle8", bmp(4, 2, 8, 1, b"\0" * 8, bytes([4, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 1])))
    write("bmp_fuzz", "rle4", bmp(4, 2, 4, 2, b"\0" * 8, bytes([4, 0x10, 0, 0, 0, 3, 0x10, 0x10, 0, 1])))
    write("bmp_fuzz", "os2_8bit", bmp(2, 1, 8, 0, b"\0\0\0\xff\xff\xff", b"\x00\x01\0\0", info=12))
    with open(os.path.join(ROOT, "DATA", "GFX", "snow.bmp"), "rb") as f:
        write("bmp_fuzz", "snow.bmp", f.read())
    # sounds
    write("wav_fuzz", "mono8", wav(1, 22050, 8, bytes(range(0, 256, 16))))
    write("wav_fuzz", "stereo16", wav(2, 44100, 16, struct.pack("<8h", 0, 1000, -1000, 32767, -32768, 5, 6, 7)))
    write("wav_fuzz", "list_after_data", wav(1, 8000, 16, b"\1\2\3\4", b"LIST\4\0\0\0abcd"))
    write("wav_fuzz", "odd_pad_byte", wav(1, 11025, 8, b"\1\2\3", b"\0"))
    with open(os.path.join(ROOT, "DATA", "SOUNDS", "shoot.wav"), "rb") as f:
        head = f.read(44 + 64)
    write("wav_fuzz", "shoot_start", b"RIFF" + struct.pack("<I", 100) + head[8:40] + struct.pack("<I", 64) + head[44:])
    # music
    end = b"\x00\xff\x2f\x00"
    write("midi_fuzz", "one_note", midi([b"\x00\x90\x3c\x64\x60\x80\x3c\x00" + end], kind=0))
    write("midi_fuzz", "two_tracks", midi([b"\x00\xff\x51\x03\x07\xa1\x20\x00\xff\x58\x04\x04\x02\x18\x08" + end,
                                           b"\x00\xc0\x05\x00\x90\x3c\x64\x83\x60\x3c\x00\x00\xb0\x07\x64"
                                           b"\x00\xe0\x00\x40\x00\xf0\x03\x7e\x7f\xf7" + end]))
    write("midi_fuzz", "drums_running_status", midi([b"\x00\x99\x24\x64\x30\x26\x64\x30\x24\x00\x00\x26\x00" + end]))
    write("midi_fuzz", "text_and_aftertouch", midi([b"\x00\xff\x03\x04name\x00\xa0\x3c\x10\x00\xd0\x20\x81\x00\x80\x3c\x00" + end]))
    # patch sets
    index = b"1 acpiano\n129-256 begin_multipatch default blank\n36 kick1\nend_multipatch\n"
    objects = [(b"default_cfg", b"DATA", index), (b"acpiano", b"PAT ", patch()), (b"kick1", b"PAT ", patch(loop=(0, 0)))]
    write("datafile_fuzz", "unpacked", b"slh." + datafile_body(objects))
    write("datafile_fuzz", "packed_objects", b"slh." + datafile_body(objects, packed=True))
    write("datafile_fuzz", "packed_file", b"slh!" + lzss_literals(datafile_body(objects)))
    # configuration files
    with open(os.path.join(ROOT, "config.txt"), "rb") as f:
        shipped = f.read()
    write("config_fuzz", "shipped", shipped)
    write("config_fuzz", "crlf", shipped.replace(b"\n", b"\r\n"))
    write("config_fuzz", "warnings", b"#\nGFX_NOPE\n#\nCPU_NOPE\n#\n0\n#\n4294967297\n")
    write("config_fuzz", "keywords", b"#\nGFX_OPENGL_FULLSCREEN\n#\nCPU_USE_LESS\n#\n+77 us\n#\n1000000")
    write("config_fuzz", "nul_bytes", b"#\nGFX_AUTODETECT\0x\n#\nCPU_\0USE_NICE\n#\n\0\n#\n1\0 2\n")
    write("config_fuzz", "four_lines", b"#\nGFX_DIRECTX_WIN\n#\nCPU_USE_NICE\n")
    write("config_fuzz", "long_lines", b"#" + b"x" * 1500 + b"\nGFX_AUTODETECT" + b"y" * 3000 + b"\n#\nCPU_USE_LESS\n#\n5\n#\n7\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
