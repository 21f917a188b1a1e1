#!/usr/bin/env python3
"""Makes the packages with cpack and checks what they hold.

The Linux .tar.gz holds the programs, README.md and LICENSE, and beside them the design
notes under doc/ that README.md links to, so that every link of its texts leads to a file it
holds. The Windows ZIP holds the programs, the users' guides README-ja.txt and README.txt,
LICENSE and NOTICES.txt: texts in UTF-8 with a byte order mark and CRLF line ends, as Notepad
reads them on any Windows.

package_test.py CPACK SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR]
"""

import pathlib
import posixpath
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

BOM = b"\xef\xbb\xbf"
# The design notes under doc/ that README.md links to, and the picture it shows.
NOTES = ["finder.md", "half-speed.md", "layout.md", "outputs.md", "performance.md", "testing.md", "clip-page.png"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def make_package(cpack, build, output, suffix):
    subprocess.run([cpack, "--config", str(build / "CPackConfig.cmake"), "-B", str(output)], cwd=output,
                   check=True, stdout=subprocess.DEVNULL)
    packages = sorted(output.glob("plomwave-*" + suffix))
    if len(packages) != 1:
        sys.exit(f"cpack made {[p.name for p in packages]}, not one {suffix}")
    return packages[0]


def relative_links(markdown):
    """The files a Markdown text links to by a relative path, without their anchors."""
    targets = re.findall(r"\]\(([^)\s]+)\)", markdown)
    return sorted({target.split("#")[0] for target in targets if not re.match(r"[a-z]+:|#", target)})


def check_windows_text(name, data, top):
    """A text for Notepad: BOM, valid UTF-8, every line ended by CRLF, no CMake variable left."""
    check(data.startswith(BOM), f"{name} starts with the UTF-8 byte order mark")
    try:
        text = data[len(BOM):].decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        check(False, f"{name} is valid UTF-8 ({error})")
        return ""
    check(data.endswith(b"\r\n"), f"{name} ends with CRLF")
    lines = data.split(b"\r\n")
    check(all(b"\n" not in line and b"\r" not in line for line in lines), f"{name} ends every line with CRLF")
    check("@" not in re.sub(r"[\w.]+@[\w.]+", "", text), f"{name} has no unreplaced @VARIABLE@")
    check(top in text or name == "NOTICES.txt", f"{name} names the ZIP's folder {top}")
    return text


def option_names(program):
    usage = subprocess.run([str(program), "--help"], check=True, capture_output=True).stdout.decode("utf-8", "replace")
    return sorted(set(re.findall(r"--[a-z][a-z-]+", usage)))


def main():
    cpack, source, build = sys.argv[1], pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[3]).resolve()
    windows_build = pathlib.Path(sys.argv[4]).resolve() if len(sys.argv) > 4 else None
    license_text = (source / "LICENSE").read_bytes()
    check(license_text.startswith(b"MIT License\n") and b"the plomwave authors" in license_text,
          "LICENSE is the MIT License of the plomwave authors")

    with tempfile.TemporaryDirectory() as temporary:
        output = pathlib.Path(temporary) / "linux"
        output.mkdir()
        package = make_package(cpack, build, output, ".tar.gz")
        top = package.name[: -len(".tar.gz")]
        with tarfile.open(package) as archive:
            files = {member.name: member for member in archive.getmembers() if member.isfile()}
            docs = ["README.md", "LICENSE"] + [f"doc/{name}" for name in NOTES]
            expected = {f"{top}/bin/plomwave", f"{top}/bin/plomclips"} | {f"{top}/share/doc/plomwave/{name}"
                                                                          for name in docs}
            check(set(files) == expected, f"{package.name} holds {sorted(expected)}, not {sorted(files)}")
            if set(files) == expected:
                read = lambda name: archive.extractfile(files[f"{top}/{name}"]).read()
                check(read("share/doc/plomwave/LICENSE") == license_text, "the .tar.gz's LICENSE is the repo's")
                for name in [name for name in docs if name != "LICENSE"]:
                    check(read(f"share/doc/plomwave/{name}") == (source / name).read_bytes(),
                          f"the .tar.gz's {name} is the repo's")
                for name in [name for name in docs if name.endswith(".md")]:
                    text = read(f"share/doc/plomwave/{name}").decode("utf-8")
                    for target in relative_links(text):
                        linked = posixpath.normpath(posixpath.join(posixpath.dirname(name), target))
                        check(f"{top}/share/doc/plomwave/{linked}" in files,
                              f"the .tar.gz's {name} links to {target}, which it holds")
                for program in ("plomwave", "plomclips"):
                    check(read(f"bin/{program}") == (build / program).read_bytes(),
                          f"the .tar.gz's bin/{program} is the one built")

        if windows_build is None:
            print("no Windows build: the ZIP is not checked")
        else:
            output = pathlib.Path(temporary) / "windows"
            output.mkdir()
            package = make_package(cpack, windows_build, output, ".zip")
            top = package.name[: -len(".zip")]
            with zipfile.ZipFile(package) as archive:
                names = {name for name in archive.namelist() if not name.endswith("/")}
                texts = ["README-ja.txt", "README.txt", "LICENSE", "NOTICES.txt"]
                expected = {f"{top}/bin/plomwave.exe", f"{top}/bin/plomclips.exe"} | {f"{top}/{t}" for t in texts}
                check(names == expected, f"{package.name} holds {sorted(expected)}, not {sorted(names)}")
                if names == expected:
                    read = lambda name: archive.read(f"{top}/{name}")
                    for program in ("plomwave.exe", "plomclips.exe"):
                        data = read(f"bin/{program}")
                        check(data == (windows_build / program).read_bytes(),
                              f"the ZIP's bin/{program} is the one built")
                        # The win32 thread model links no winpthreads, whose notice would have to ship.
                        check(b"winpthread" not in data, f"bin/{program} holds no winpthreads")
                    check(read("LICENSE") == license_text.replace(b"\n", b"\r\n"),
                          "the ZIP's LICENSE is the repo's, with CRLF line ends")
                    guides = {name: check_windows_text(name, read(name), top)
                              for name in ("README-ja.txt", "README.txt", "NOTICES.txt")}
                    japanese = re.findall(r"[\u3040-\u30ff\u4e00-\u9fff]", guides["README-ja.txt"])
                    check(len(japanese) > len(guides["README-ja.txt"]) / 4, "README-ja.txt is written in Japanese")
                    # Every option the program takes is explained to the user.
                    for option in option_names(build / "plomclips"):
                        for name in ("README-ja.txt", "README.txt"):
                            check(option in guides[name], f"{name} explains plomclips' {option}")

    for failure in failures:
        print("FAILED:", failure)
    if failures:
        sys.exit(1)
    print("packages hold what they should")


main()
