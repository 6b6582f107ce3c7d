#!/usr/bin/python3
"""Builds core/resources/range_regions.json, season_months.json and places.json from the source
tables beside this script (regions.py, species_ranges.txt, places.txt).

Run from anywhere:  /usr/bin/python3 scripts/data/build_data_files.py
With --check it writes nothing and exits 1 when a committed file differs from what the tables
give (a file edited by hand, or a table edited without regenerating). It reads the labels of the
classifier the project ships (core/resources/BirdClassifier) and refuses to write files that miss
a label or name one the classifier lacks.

Season table: the file lists, for every month, the species that can be expected somewhere in
the world in that month; it carries no place. Every species of the classifier is present
somewhere in every month (a migrant that has left its breeding grounds is in its wintering
grounds), so each month lists every label unless MONTHS below narrows one. Narrowing a species
to its breeding months would penalise every photograph taken where it winters.
"""
import json
import pathlib
import sys
import unicodedata

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))
from regions import REGIONS, MACROS  # noqa: E402

OUT = ROOT / "core" / "resources"
LABELS_FILE = ROOT / "core" / "resources" / "BirdClassifier" / "bird_classes_by_index.txt"

# label -> the months (1..12) in which it can be expected anywhere; absent means all twelve.
MONTHS = {}

CODES = {r[0]: r for r in REGIONS}


def fail(message):
    sys.exit("build_data_files: " + message)


def expand(tokens, label):
    chosen = []
    for token in tokens:
        remove = token.startswith("-")
        name = token[1:] if remove else token
        codes = MACROS.get(name, [name])
        for code in codes:
            if code not in CODES:
                fail(f"unknown region code {code!r} for {label}")
            if remove:
                chosen = [c for c in chosen if c != code]
            elif code not in chosen:
                chosen.append(code)
    # Derived memberships: Atlantic Canada shares the birds found both in southern Canada and in
    # the eastern United States; Xinjiang and Tibet share Central Asia's and the Himalaya's.
    if "CAN" in chosen and "NAE" in chosen and "ATL" not in chosen:
        chosen.append("ATL")
    if "WCH" not in chosen and ("CAS" in chosen or ("IND" in chosen and "EAS" in chosen)):
        chosen.append("WCH")
    return chosen


def read_species():
    table = {}
    for number, line in enumerate((HERE / "species_ranges.txt").read_text("utf-8").splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        label, *tokens = line.split()
        if label in table:
            fail(f"line {number}: {label} listed twice")
        if not tokens:
            fail(f"line {number}: {label} has no regions")
        table[label] = expand(tokens, label)
    return table


def classifier_labels():
    if not LABELS_FILE.exists():
        return None
    labels = [l.strip() for l in LABELS_FILE.read_text("utf-8").splitlines() if l.strip()]
    return [l for l in labels if l != "background"]


def contains(region, lat, lon):
    _, _, _, _, (south, north), (west, east) = region
    return south <= lat <= north and west <= lon <= east


def area(region):
    _, _, _, _, (south, north), (west, east) = region
    return (north - south) * (east - west)


def normalise(text):
    folded = unicodedata.normalize("NFKD", text.lower())
    folded = "".join(c for c in folded if not unicodedata.combining(c)).replace("&", "and")
    pieces, current = [], ""
    for c in folded:
        if unicodedata.category(c)[0] in "LMN":
            current += c
        else:
            if current:
                pieces.append(current)
            current = ""
    if current:
        pieces.append(current)
    return " ".join(pieces)


def read_places():
    ids = {r[1]: r for r in REGIONS}
    places, seen = [], {}
    for number, line in enumerate((HERE / "places.txt").read_text("utf-8").splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        parts = [p.strip() for p in line.split("|")]
        if len(parts) != 5:
            fail(f"places.txt line {number}: expected 5 fields")
        name, aliases, lat, lon, region = parts
        lat, lon = float(lat), float(lon)
        if not (-90 <= lat <= 90 and -180 <= lon <= 180):
            fail(f"places.txt line {number}: bad coordinates")
        if region:
            if region not in ids:
                fail(f"places.txt line {number}: unknown region {region!r}")
        else:
            inside = [r for r in REGIONS if contains(r, lat, lon)]
            if not inside:
                fail(f"places.txt line {number}: {name} lies in no region; name one")
            region = min(inside, key=area)[1]
        alias_list = [a.strip() for a in aliases.split(";") if a.strip()]
        for text in [name] + alias_list:
            key = normalise(text)
            if len(key) < 2:
                fail(f"places.txt line {number}: {text!r} is too short to be matched")
            if key in seen and seen[key] != name:
                fail(f"places.txt line {number}: {text!r} also names {seen[key]}")
            seen[key] = name
        places.append({"name": name, "aliases": alias_list, "latitude": lat,
                       "longitude": lon, "regionID": region})
    # Every region can be named by its own display name too, unless a place already uses it.
    for _, rid, name, _, (south, north), (west, east) in REGIONS:
        if normalise(name) not in seen:
            seen[normalise(name)] = name
            places.append({"name": name, "aliases": [], "latitude": (south + north) / 2,
                           "longitude": (west + east) / 2, "regionID": rid})
    return places


CHECK = "--check" in sys.argv[1:]
STALE = []


def write_json(path, value):
    text = json.dumps(value, ensure_ascii=False, indent=1) + "\n"
    if CHECK:
        if not path.exists() or path.read_text("utf-8") != text:
            STALE.append(path.name)
        return
    path.write_text(text, "utf-8")


def main():
    species = read_species()
    labels = classifier_labels()
    if labels is not None:
        missing = [l for l in labels if l not in species]
        unknown = [l for l in species if l not in labels]
        if missing or unknown:
            fail(f"labels missing: {missing}; labels unknown to the classifier: {unknown}")
        order = {l: i for i, l in enumerate(labels)}
    else:
        print("build_data_files: classifier labels not found; label checks skipped")
        order = {l: i for i, l in enumerate(species)}

    regions = []
    for code, rid, name, countries, lats, lons in REGIONS:
        members = sorted((l for l, codes in species.items() if code in codes), key=order.get)
        if not members:
            fail(f"region {rid} has no labels")
        if not (lats[0] <= lats[1] and lons[0] <= lons[1]):
            fail(f"region {rid} has invalid bounds")
        regions.append({"id": rid, "name": name, "countries": countries,
                        "latitudes": list(lats), "longitudes": list(lons), "labels": members})
    if len({r["id"] for r in regions}) != len(regions):
        fail("duplicate region ids")

    all_labels = sorted(species, key=order.get)
    months = {}
    for month in range(1, 13):
        months[str(month)] = [l for l in all_labels if month in MONTHS.get(l, range(1, 13))]

    OUT.mkdir(parents=True, exist_ok=True)
    write_json(OUT / "range_regions.json", {
        "version": 1,
        "source": "Talonby's own range table: where each species of the bird classifier breeds, "
                  "winters or passes regularly, by region, written from the species' known ranges and "
                  "migration; generated by scripts/data/build_data_files.py.",
        "regions": regions,
    })
    write_json(OUT / "season_months.json", {
        "version": 1,
        "source": "Talonby's own season table: for each month, the species of the bird "
                  "classifier that can be expected somewhere in the world in that month; "
                  "generated by scripts/data/build_data_files.py.",
        "months": months,
    })
    places = read_places()
    used = {p["regionID"] for p in places}
    write_json(OUT / "places.json", {"version": 1, "places": places})
    if CHECK:
        if STALE:
            fail("out of date: " + ", ".join(STALE) + "; run scripts/data/build_data_files.py")
        return
    print(f"{len(regions)} regions, {len(all_labels)} labels, {len(places)} places "
          f"({len(used)} regions named by places)")


if __name__ == "__main__":
    main()
