"""Parses one mail file with Python's email package and prints what the tests check, as JSON."""
import email
import email.policy
import json
import sys

data = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(data, policy=email.policy.default)
raw = email.message_from_bytes(data, policy=email.policy.compat32)

parts = []
for part, raw_part in zip(msg.iter_parts(), raw.get_payload() if raw.is_multipart() else []):
    payload = part.get_payload(decode=True) or b""
    content = part.get_content()  # what a reader shows (text, by its charset) or saves (bytes)
    parts.append({
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset() or "",
        "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
        "disposition": part.get_content_disposition() or "",
        "filename": part.get_filename() or "",
        "raw_disposition": raw_part.get("Content-Disposition", ""),
        "text": payload.decode("utf-8", "replace"),
        "hex": payload.hex(),
        "shown": content if isinstance(content, str) else "",
        "saved_hex": content.hex() if isinstance(content, bytes) else "",
        "defects": [type(d).__name__ for d in part.defects],
    })

lines = data.split(b"\n")
print(json.dumps({
    "header_names": list(raw.keys()),
    "from": str(msg["From"]),
    "to": str(msg["To"]),
    "subject": str(msg["Subject"]),
    "raw_subject": raw["Subject"] or "",
    "date": raw["Date"] or "",
    "message_id": raw["Message-Id"] or "",
    "date_valid": msg["Date"] is not None and msg["Date"].datetime is not None,
    "mime_version": raw["MIME-Version"] or "",
    "content_type": msg.get_content_type(),
    "crlf_only": all(l.endswith(b"\r") for l in lines[:-1]) and lines[-1] == b"",
    "defects": [type(d).__name__ for d in msg.defects],
    "parts": parts,
}))
