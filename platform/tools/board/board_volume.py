"""Board volume files as the simulated board's tools read them: the line
R382UBIFS1, then a tar of a small tree."""
import io
import tarfile


def volume(tag, files=3, repeat=50):
    """A volume of files ./TAG/f0.txt .. holding their own name lines."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for i in range(files):
            data = ("%s file %d\n" % (tag, i)).encode() * repeat
            info = tarfile.TarInfo("./%s/f%d.txt" % (tag, i))
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return b"R382UBIFS1\n" + buf.getvalue()
