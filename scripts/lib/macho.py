"""Reading a thin 64-bit little-endian Mach-O file: its header and load commands."""

import struct

MH_MAGIC_64 = 0xFEEDFACF
HEADER_SIZE = 32


def load_commands(data):
    """Yields (command, offset, size) for each load command; ValueError if not a thin file."""
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != MH_MAGIC_64:
        raise ValueError("not a thin 64-bit Mach-O file")
    command_count, commands_size = struct.unpack_from("<II", data, 16)
    offset = HEADER_SIZE
    for _ in range(command_count):
        command, size = struct.unpack_from("<II", data, offset)
        if size < 8 or offset + size > HEADER_SIZE + commands_size:
            raise ValueError("a load command runs past the load commands")
        yield command, offset, size
        offset += size


def load_commands_end(data):
    """The file offset where the load commands end."""
    return HEADER_SIZE + struct.unpack_from("<I", data, 20)[0]
