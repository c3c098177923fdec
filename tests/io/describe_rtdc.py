"""Describes an .rtdc file as h5py sees it, as JSON on standard output: every dataset's
type, shape, chunks, compression and fill value with its values, and every attribute's
kind, type, shape, value and (unless variable-length) stored bytes, of the root and of
every group and dataset below it.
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
    """The values as a flat list of floats (None for not-a-number, which JSON cannot hold);
    None for values that are not numbers (texts)."""
    try:
        flat = np.asarray(values, dtype=np.float64).ravel().tolist()
    except (TypeError, ValueError):
        return None
    return [None if v != v else v for v in flat]


def attributes_of(obj):
    """Every attribute of a group or dataset: kind, type, shape, value and (unless
    variable-length) stored bytes."""
    out = {}
    for name in obj.attrs:
        attr_id = obj.attrs.get_id(name)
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
            value = obj.attrs[name]
            entry["value"] = value if isinstance(value, str) else [str(v) for v in np.asarray(value).ravel()]
        else:
            data = np.empty(shape, dtype=attr_id.dtype)
            attr_id.read(data)
            entry["bytes"] = data.tobytes().hex()
            if attr_id.dtype.kind in "biuf":
                entry["value"] = numbers(data)
            elif attr_id.dtype.kind == "S":
                texts = [v.decode("utf-8", "replace") for v in np.asarray(data).ravel()]
                entry["value"] = texts[0] if shape == () else texts
        out[name] = entry
    return out


def describe(path):
    out = {"datasets": {}, "attributes": {}, "objects": {}}
    with h5py.File(path, "r") as f:
        def visit(name, obj):
            out["objects"]["/" + name] = attributes_of(obj)
            if isinstance(obj, h5py.Dataset):
                # h5py's fill value of a dataset of variable-length strings crashes it: numbers only.
                fill = obj.fillvalue if obj.dtype.kind in "biuf" else None
                out["datasets"]["/" + name] = {
                    "dtype": obj.dtype.str,
                    "shape": list(obj.shape),
                    "chunks": list(obj.chunks) if obj.chunks else None,
                    "compression": obj.compression,
                    "level": obj.compression_opts,
                    "values": numbers(obj[()]),
                    "fillvalue": numbers(fill) if fill is not None else None,
                }
            else:
                out["datasets"].setdefault("/" + name + "/", None)
        f.visititems(visit)
        out["attributes"] = attributes_of(f)
    return out


if __name__ == "__main__":
    json.dump(describe(sys.argv[1]), sys.stdout, allow_nan=True)
