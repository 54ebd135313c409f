"""A OneBot v11 implementation in miniature, for the tests that run robothost the way an operator
installs it (a first start, the Windows zip, the Debian package, the container): it connects to
the adapter by reverse WebSocket as NapCat does, posts group messages and answers the API calls
they cause, keeping the texts sent to the group. Standard library only, so it runs wherever the
packages are tested.

    with ReversePeer(port, token=token) as peer:
        reply = peer.say("@命令表")
"""
import base64
import itertools
import json
import os
import socket
import struct
import time

GROUP = 5550001
MEMBER = 20003
SELF_ID = 10000


class HandshakeRefused(Exception):
    """The adapter answered the WebSocket handshake with another status than 101."""

    def __init__(self, status):
        super().__init__("handshake answered %d" % status)
        self.status = status


class ReversePeer:
    """One reverse WebSocket connection (X-Client-Role: Universal) to the adapter."""

    def __init__(self, port, path="/onebot/v11/ws", token="", host="127.0.0.1", timeout=20):
        self.address = (host, port)
        self.path = path
        self.token = token
        self.timeout = timeout
        self.sent = []  # the texts of the send_group_msg calls, in order
        self._socket = None
        self._buffer = b""
        self._message_ids = itertools.count(1)

    def __enter__(self):
        self.connect()
        return self

    def __exit__(self, *_):
        self.close()

    def connect(self):
        """Opens the connection; raises HandshakeRefused when the adapter does not accept it."""
        self._socket = socket.create_connection(self.address, timeout=self.timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % self.path, "Host: %s:%d" % self.address,
                 "Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: " + key,
                 "Sec-WebSocket-Version: 13", "X-Client-Role: Universal",
                 "X-Self-ID: %d" % SELF_ID]
        if self.token:
            lines.append("Authorization: Bearer " + self.token)
        self._socket.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        while b"\r\n\r\n" not in self._buffer:
            self._receive()
        head, self._buffer = self._buffer.split(b"\r\n\r\n", 1)
        status = int(head.split(b" ", 2)[1])
        if status != 101:
            self.close()
            raise HandshakeRefused(status)

    def close(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None

    def say(self, text, user_id=MEMBER, group_id=GROUP, timeout=None):
        """Posts `text` as a group message and returns the next text the adapter sends to the
        group, or None when none comes within `timeout` seconds."""
        count = len(self.sent)
        self._send_json({
            "time": int(time.time()), "self_id": SELF_ID, "post_type": "message",
            "message_type": "group", "sub_type": "normal", "message_id": next(self._message_ids),
            "group_id": group_id, "user_id": user_id, "message": text, "raw_message": text,
            "font": 0, "sender": {"user_id": user_id, "nickname": "nick", "card": "小红",
                                  "role": "member"}})
        deadline = time.monotonic() + (timeout or self.timeout)
        while len(self.sent) == count:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self._serve_one(left)
        return self.sent[count]

    # The API calls the adapter makes, answered as an implementation with one group would.
    def _answer(self, action, params):
        if action == "send_group_msg":
            self.sent.append(_message_text(params.get("message", "")))
            return {"message_id": len(self.sent)}
        if action == "get_login_info":
            return {"user_id": SELF_ID, "nickname": "bot"}
        if action == "get_group_member_info":
            return {"group_id": params.get("group_id"), "user_id": params.get("user_id"),
                    "nickname": "nick", "card": "", "role": "member"}
        return {}

    def _serve_one(self, timeout):
        opcode, payload = self._read_frame(timeout)
        if opcode == 0x9:  # ping
            self._send_frame(0xA, payload)
        elif opcode == 0x8:  # close
            raise ConnectionError("the adapter closed the connection")
        elif opcode == 0x1:
            call = json.loads(payload)
            if "action" in call:
                data = self._answer(call["action"], call.get("params", {}))
                self._send_json({"status": "ok", "retcode": 0, "data": data,
                                 "echo": call.get("echo")})

    def _send_json(self, value):
        self._send_frame(0x1, json.dumps(value, ensure_ascii=False).encode())

    def _send_frame(self, opcode, payload):
        # A client's frames are masked (RFC 6455, 5.3).
        mask = os.urandom(4)
        header = bytes([0x80 | opcode])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self._socket.sendall(header + mask + masked)

    def _read_frame(self, timeout):
        """The next whole message: its opcode and payload (fragments joined)."""
        self._socket.settimeout(timeout)
        opcode, parts = None, []
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if second & 0x80 else None
            payload = self._take(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if first & 0x0F:
                opcode = first & 0x0F
            parts.append(payload)
            if first & 0x80:
                return opcode, b"".join(parts)

    def _take(self, count):
        while len(self._buffer) < count:
            self._receive()
        taken, self._buffer = self._buffer[:count], self._buffer[count:]
        return taken

    def _receive(self):
        chunk = self._socket.recv(65536)
        if not chunk:
            raise ConnectionError("the adapter closed the connection")
        self._buffer += chunk


def _message_text(message):
    """The text of a message in either format: a string, or an array of segments."""
    if isinstance(message, str):
        return message
    return "".join(segment.get("data", {}).get("text", "") for segment in message
                   if segment.get("type") == "text")


def wait_for_port(read_log, listener="reverse_ws", timeout=30):
    """The port the adapter logs for `listener` ("reverse_ws: ws://127.0.0.1:PORT/..."), read
    with `read_log()` until it appears; None after `timeout` seconds."""
    marker = listener + ": ws://"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        log = read_log()
        at = log.find(marker)
        if at >= 0:
            rest = log[at + len(marker):]
            host_port = rest.split("/", 1)[0]
            return int(host_port.rsplit(":", 1)[1])
        time.sleep(0.1)
    return None
