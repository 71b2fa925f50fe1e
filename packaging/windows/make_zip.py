#!/usr/bin/env python3
"""make_zip.py ARCHIVE TOP FILE...

Writes the zip Windows users download: each FILE as TOP/<its name>, in the
order given, deflated, mode 0644, all dated SOURCE_DATE_EPOCH (the release
sets it from the commit; without it, the earliest date a zip can hold), so
that the same files always give the same bytes."""
import os
import sys
import time
import zipfile


def main():
    archive, top, *files = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    stamp = time.gmtime(int(epoch))[:6] if epoch else (1980, 1, 1, 0, 0, 0)
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
        for path in files:
            member = zipfile.ZipInfo(f"{top}/{os.path.basename(path)}", date_time=stamp)
            member.compress_type = zipfile.ZIP_DEFLATED
            member.external_attr = 0o644 << 16
            with open(path, "rb") as data:
                out.writestr(member, data.read())
    os.replace(partial, archive)


if __name__ == "__main__":
    main()
