"""Describes an .rtdc file as h5py sees it, as JSON on standard output: every dataset's
type, shape, chunks and compression with its values, and every root attribute's kind,
type, shape, value and (unless variable-length) stored bytes.
Run with Debian's own python3 (it has h5py); exits with 77 when h5py is missing."""
import json
import sys

try:
    import h5py
    import numpy as np
except ImportError as error:
    print("h5py is not available: %s" % error)
    sys.exit(77)


def numbers(values):
    """The values as a flat list of floats; None for values that are not numbers (texts)."""
    try:
        return np.asarray(values, dtype=np.float64).ravel().tolist()
    except (TypeError, ValueError):
        return None


def describe(path):
    out = {"datasets": {}, "attributes": {}}
    with h5py.File(path, "r") as f:
        def visit(name, obj):
            if isinstance(obj, h5py.Dataset):
                out["datasets"]["/" + name] = {
                    "dtype": obj.dtype.str,
                    "shape": list(obj.shape),
                    "chunks": list(obj.chunks) if obj.chunks else None,
                    "compression": obj.compression,
                    "level": obj.compression_opts,
                    "values": numbers(obj[()]),
                }
            else:
                out["datasets"].setdefault("/" + name + "/", None)
        f.visititems(visit)
        for name in f.attrs:
            attr_id = f.attrs.get_id(name)
            kind = attr_id.get_type()
            shape = attr_id.shape  # None for an empty (null) attribute
            entry = {"shape": None if shape is None else list(shape), "dtype": str(attr_id.dtype)}
            if isinstance(kind, h5py.h5t.TypeStringID):
                entry["kind"] = "vlen-str" if kind.is_variable_str() else "fixed-str"
                entry["cset"] = kind.get_cset()
            else:
                entry["kind"] = np.dtype(attr_id.dtype).str
            if shape is None:
                entry["value"] = None
            elif attr_id.dtype.kind == "O":
                value = f.attrs[name]
                entry["value"] = value if isinstance(value, str) else [str(v) for v in np.asarray(value).ravel()]
            else:
                data = np.empty(shape, dtype=attr_id.dtype)
                attr_id.read(data)
                entry["bytes"] = data.tobytes().hex()
                if attr_id.dtype.kind in "biuf":
                    entry["value"] = np.asarray(data, dtype=np.float64).ravel().tolist()
                elif attr_id.dtype.kind == "S":
                    texts = [v.decode("utf-8", "replace") for v in np.asarray(data).ravel()]
                    entry["value"] = texts[0] if shape == () else texts
            out["attributes"][name] = entry
    return out


if __name__ == "__main__":
    json.dump(describe(sys.argv[1]), sys.stdout, allow_nan=True)
