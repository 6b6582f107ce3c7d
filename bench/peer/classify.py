#!/usr/bin/python3
"""Classifies images with a bare OpenCV DNN forward pass, one thread, and prints one line per
image: its path, a tab, and the label with the highest score.

    classify.py PACKAGE IMAGE...

PACKAGE is a classifier package folder: model.onnx, labels.txt (one label per output) and
optionally input.json ({"channelOrder": "RGB"|"BGR", "scale": s, "mean": [m0, m1, m2]}).
"""
import json
import os
import sys

import cv2


def main():
    package, images = sys.argv[1], sys.argv[2:]
    cv2.setNumThreads(1)
    net = cv2.dnn.readNetFromONNX(os.path.join(package, "model.onnx"))
    with open(os.path.join(package, "labels.txt"), encoding="utf-8") as f:
        labels = [line.rstrip("\r\n") for line in f]
    fmt = {"channelOrder": "RGB", "scale": 1.0, "mean": [0, 0, 0]}
    try:
        with open(os.path.join(package, "input.json"), encoding="utf-8") as f:
            fmt.update(json.load(f))
    except FileNotFoundError:
        pass
    width, height = fmt.get("width", 224), fmt.get("height", 224)
    swap = fmt["channelOrder"] == "RGB"  # imread gives BGR
    out = sys.stdout
    for path in images:
        image = cv2.imread(path, cv2.IMREAD_COLOR)
        if image is None:
            out.write(f"{path}\t\n")
            continue
        blob = cv2.dnn.blobFromImage(image, fmt["scale"], (width, height), tuple(fmt["mean"]),
                                     swapRB=swap, crop=True)
        net.setInput(blob)
        scores = net.forward().reshape(-1)
        out.write(f"{path}\t{labels[int(scores.argmax())]}\n")


if __name__ == "__main__":
    main()
