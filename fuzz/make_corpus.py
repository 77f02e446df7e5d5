#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from real server messages,
config texts and settings files. Run from anywhere; it rewrites
fuzz/corpus/<target>/seed-*. The fuzzers grow their own corpus from these in
a scratch copy (fuzz/run.sh), so the checked-in seeds stay small."""
import base64
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

SERVER_SIGN_ON = b"\x00\x00\x00\x01"
CONFIGS = [
    b"",
    b"{m 1\ng Friends\nb bobsmith\nb carol\n}",
    b"{m \ng coworkers\nb johndoe\nb amy\n}",
    b"{m 1\ng coworkers\nb johndoe\nb amy\ng Friends\nb bobsmith\n}",
    b"{m 3\ng Buddies\nb Bob Smith\nb  carol \np alice\nd mallory\n}",
    b"{m 4\r\ng Work\r\nb amy\r\n}\r\n",
    b"m 1\ng Family\nb mom\nb dad\ng family\nb Mom\n",
    b"{m 1\ng New Group\nb New Buddy\ng  \nb x{y}z\nb \x00nul\n}",
    b"{m 1\nb orphan\ng Late\nb first\nb first\n}",
    b"{m 1\ng Friends\n" + b"".join(b"b b%d\n" % i for i in range(1, 40)) + b"}",
]
UPDATES = [
    b"UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: O ",
    b"UPDATE_BUDDY:Bob Smith:T:0:1700000000:0: OU",
    b"UPDATE_BUDDY:Bob Smith:F:0:0:0:   ",
    b"UPDATE_BUDDY:carol:T:10:1700000000:5:AOU",
    b"UPDATE_BUDDY:amy:T:0:1700000000:0:A  ",
    b"UPDATE_BUDDY:amy",
    b"UPDATE_BUDDY:",
    b"UPDATE_BUDDY::T:0:0:0: O ",
    b"UPDATE_BUDDY:Friends:T:0:0:0: O ",
    b"UPDATE_BUDDY:bobsmith:T:0:0:0: O :extra:fields:here",
]
ERRORS = [
    b"ERROR:901:bobsmith",
    b"ERROR:903",
    b"ERROR:960:carol",
    b"ERROR:980",
    b"ERROR:983",
    b"ERROR:989:internal server error",
    b"ERROR:",
    b"ERROR:$1:$1",
]
IMS = [
    b"IM_IN:alice:F:<HTML><BODY>who</BODY></HTML>",
    b"IM_IN:Alice Jones:F:last Bob Smith",
    b"IM_IN:alice:T:<HTML>I am away: back at 10:30</HTML>",
    b"IM_IN:alice:F:PAUSE 90",
    b"IM_IN:alice:F:&lt;b&gt; &amp;amp; &#65;&nbsp;status",
    b"IM_IN:alice\x00:F\x00:resume\x00",
    b"IM_IN:alice",
]
OTHERS = [
    b"SIGN_ON:TOC1.0",
    b"NICK:Brindle Bot",
    b"EVILED:10:mallory",
    b"IM_IN:carol:F:<b>hello</b>",
    b"RVOUS_PROPOSE:carol:09461343-4C7F-11D1-8222-444553540000:abc:1:x",
    b"GOTO_URL:x:http://example.invalid/",
    b"PAUSE",
    b"sign_on:toc1.0",
]


def frame(ftype, payload, seq=0):
    return struct.pack(">cBHH", b"*", ftype, seq & 0xFFFF, len(payload)) + payload


def record(ftype, payload):
    return struct.pack(">BH", ftype, len(payload)) + payload


def sign_on_then(messages):
    return [(1, SERVER_SIGN_ON), (2, b"SIGN_ON:TOC1.0")] + [(2, m) for m in messages]


# Frames the server sends in one session, in order.
SESSIONS = {
    "signon-empty": sign_on_then([b"CONFIG:"]),
    "signon-friends": sign_on_then([b"CONFIG:" + CONFIGS[1]] + UPDATES[:3]),
    "signon-two-groups": sign_on_then([b"CONFIG:" + CONFIGS[3]] + UPDATES),
    "signon-permit": sign_on_then([b"CONFIG:" + CONFIGS[4], b"ERROR:989:internal server error"]),
    "signon-crowd": sign_on_then([b"CONFIG:" + CONFIGS[9]]
                                 + [b"UPDATE_BUDDY:b%d:T:0:1700000000:0: O " % i for i in range(1, 20)]
                                 + ERRORS[:2]),
    "errors": sign_on_then(ERRORS),
    "others": sign_on_then(OTHERS + [b"CONFIG"]),
    "frame-types": [(0, b""), (3, b"x"), (4, b""), (5, b""), (9, b"\x00\x01"), (2, b""), (1, b"\x00\x00\x00\x02")],
}

# Options byte: bit 3 puts Check1 on (1), bit 5 Check2 on (1).
CHECKS_ON = 0x08 | 0x20


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


def frames_corpus():
    for name, frames in SESSIONS.items():
        raw = b"".join(frame(t, p, i) for i, (t, p) in enumerate(frames))
        write("frames_fuzz", "raw-" + name, bytes([CHECKS_ON | 0x01, 0x12, 0x34]) + raw)
        recs = b"".join(record(t, p) for t, p in frames)
        write("frames_fuzz", "rec-" + name, bytes([CHECKS_ON | 0x04, 0x56, 0x78]) + recs)
    # A length field of 65535 and nothing after it.
    write("frames_fuzz", "raw-long-length", bytes([CHECKS_ON | 0x01, 0, 1]) + b"*\x02\x00\x01\xff\xff")
    # Editing between frames: delete a group while frames arrive, store, label.
    friends = b"".join(record(t, p) for t, p in SESSIONS["signon-two-groups"])
    edits = (bytes([0xF2, 0]) + record(2, UPDATES[0]) + bytes([0xF3])
             + bytes([0xF4, 5]) + b"Buddy" + bytes([0xF4, 4]) + b"Team"
             + bytes([0xF2, 3, 0xF0]) + friends + bytes([0xF1]) + record(2, b"CONFIG:" + CONFIGS[2]))
    write("frames_fuzz", "rec-edits", bytes([CHECKS_ON | 0x02, 0x9A, 0xBC]) + friends + edits)
    write("frames_fuzz", "rec-edits-eager", bytes([CHECKS_ON, 0x11, 0x22]) + friends + edits)


def servermessage_corpus():
    messages = [b"CONFIG:" + CONFIGS[1], b"CONFIG", b"SIGN_ON:TOC1.0", b"sign_on"] + UPDATES + [
        b"UPDATE_BUDDY:Bob", b"UPDATE_BUDDY:Bob:T:0:1:0: OU:more:colons",
        b"ERROR:901:bobsmith", b"ERROR:980\x00", b"ERROR:999:odd:thing", b"ERROR",
        b"NICK:Brindle Bot", b"EVILED:10:", b"IM_IN:alice:F:hi", b""] + IMS
    for i, message in enumerate(messages):
        write("servermessage_fuzz", "message-%02d" % i, message)


def commands_corpus():
    # What follows "IM_IN:": sender, flag, message.
    messages = [m[len(b"IM_IN:"):] for m in IMS] + [
        b"alice:F:<HTML><BODY BGCOLOR=\"#ffffff\"><FONT LANG=\"0\">help</FONT></BODY></HTML>",
        b"Bob Smith:F:<B>WHO</B>",
        b"alice:F:last<BR>Bob Smith",
        b"alice:F:last amy",
        b"alice:F:last &#78;obody",
        b"alice:F:pause",
        b"alice:F:pause 1440",
        b"alice:F:pause 0",
        b"alice:F:resume",
        b"alice:F:status",
        b"alice:F:xyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxyz",
        b"mallory:F:who",
    ]
    for i, message in enumerate(messages):
        write("commands_fuzz", "im-%02d" % i, message)


def config_corpus():
    for i, text in enumerate(CONFIGS):
        write("config_fuzz", "config-%02d" % i, text)


def settings_corpus():
    # First byte: 0 a whole file, 1 one value, 2 a stored password.
    files = [
        b"[General]\r\nbot=Brindle Bot\r\nPW=sodium1:AAAA\r\nUser=alice\r\nstart=1\r\nSound=0\r\nSet=1\r\n"
        b"Msg=\"Hi \\\"there\\\"\\r\\nbye\"\r\n",
        b"[General]\nbot=x\n[Other]\nbot=y\n; comment\nnoequals\n=empty key\n",
        b"\xef\xbb\xbf[General]\r\nMsg=caf\xc3\xa9 \\u00e9 \\x41\r\n",
        b"",
    ]
    for i, text in enumerate(files):
        write("settings_fuzz", "file-%d" % i, b"\x00" + text)
    for i, value in enumerate([b"plain", b"\"quoted \\\" \\\\ \\n\"", b"\\u00e9\\x00\\t", b"\"unterminated"]):
        write("settings_fuzz", "value-%d" % i, b"\x01" + value)
    sealed = b"sodium1:" + base64.b64encode(bytes(range(40)))
    for i, stored in enumerate([b"secret", b"", sealed, b"sodium1:", b"sodium1:!!notbase64"]):
        write("settings_fuzz", "password-%d" % i, b"\x02" + stored)


if __name__ == "__main__":
    frames_corpus()
    config_corpus()
    servermessage_corpus()
    commands_corpus()
    settings_corpus()
