#!/usr/bin/env python3
"""Words wrong, as the edit distance between all that was said and all that was heard, in order.

  word_errors.py REFERENCE HEARD

REFERENCE has a line for each prompt, its end and its words, parted by a tab; HEARD has a line for each utterance, as
`orrivox` prints it (begin, end, words) or as `pocketsphinx_continuous` prints it (words alone). Prints the count of
errors, of words said, and their ratio.
"""
import sys


def said(path):
    words = []
    for line in open(path, encoding="utf-8"):
        words += line.rstrip("\n").split("\t")[1].split()
    return words


def heard(path):
    words = []
    for line in open(path, encoding="utf-8"):
        fields = line.split()
        if len(fields) >= 2 and fields[0].isdigit() and fields[1].isdigit():
            fields = fields[2:]
        words += fields
    return words


def errors(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, word in enumerate(reference, 1):
        current = [i] + [0] * len(hypothesis)
        for j, guess in enumerate(hypothesis, 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (word != guess))
        previous = current
    return previous[-1]


reference = said(sys.argv[1])
wrong = errors(reference, heard(sys.argv[2]))
print(f"{wrong} {len(reference)} {100.0 * wrong / len(reference):.1f}")
