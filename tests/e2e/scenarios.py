"""The end-to-end scenarios as data: the user's machine before, the runs, and what each run
must leave behind. The fixtures and how every expected rendition was worked out are in
fixtures.py.

Messages may name paths through placeholders that the runner fills in as the build under
test writes them: {set} the disclaimer set's base path as given on the command line,
{sigdir} the signature folder (ending in a separator), {tmp} the temporary directory.
"""
from dataclasses import dataclass, field
from typing import Optional

import fixtures as fx

ADDRESS = "anna.berg@example.com"
NO_SIGNATURES = "No Signatures found to apply Disclaimer to for email address "
LEFTOVER = "Previous backup encountered. Will remove it now."


@dataclass
class Run:
    disclaimer: str  # name of a set in Scenario.sets
    address: str
    code: int
    # Every WARNING and ERROR record of the run, in order, as (level, message).
    records: list = field(default_factory=list)
    # DEBUG messages that must reach both log files and never the console.
    debug: list = field(default_factory=list)
    # The signature folder after this run (relative path -> bytes); None: not checked here.
    files: Optional[dict] = None
    # The run changes no file at all: same bytes, same modification time, same file.
    untouched: bool = False


@dataclass
class Scenario:
    name: str
    registry: Optional[list]  # keys for fixtures.reg_file; None: an empty registry
    signatures: Optional[dict]  # the signature folder; None: no such folder
    runs: list
    sets: dict = field(default_factory=lambda: {"company": fx.COMPANY, "company2": fx.COMPANY2})
    # A backup folder left by an interrupted process (relative path -> bytes).
    leftover_backup: Optional[dict] = None
    # Names whose listing order matters: the runner gives the first name the tool meets the
    # first name's files (swapping the two when the folder lists them the other way).
    order: Optional[tuple] = None


SCENARIOS = [
    Scenario(
        "realistic profile: both signatures of the default profile's matching account updated",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "second run with the same set gives the same bytes",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER),
         Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "a new disclaimer set replaces the old disclaimer, and stays put on the next run",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER),
         Run("company2", ADDRESS, 0, files=fx.REALISTIC_AFTER_V2),
         Run("company2", ADDRESS, 0, files=fx.REALISTIC_AFTER_V2)]),
    Scenario(
        "no matching account: exit 11, nothing written, no backup folder",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", "anna.berg@example.org", 11, [("ERROR", NO_SIGNATURES + "anna.berg@example.org")],
             untouched=True),
         Run("company", ADDRESS + " ", 11, [("ERROR", NO_SIGNATURES + ADDRESS + " ")], untouched=True)]),
    Scenario(
        "empty registry: exit 11",
        None, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 11,
             [("ERROR", "No Outlook registry entry found for default user. Will not match Signatures."),
              ("ERROR", NO_SIGNATURES + ADDRESS)], untouched=True)]),
    Scenario(
        "empty address: DEBUG to the files only, exit 11",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", "", 11, [("ERROR", NO_SIGNATURES)],
             debug=["Empty email address provided. Will not match Signatures."], untouched=True)]),
    Scenario(
        "missing signature folder: exit 10 naming it",
        fx.REALISTIC_REGISTRY, None,
        [Run("company", ADDRESS, 10,
             [("ERROR", "Will not set Disclaimer to Signatures. Signature directory not found at {sigdir}")])]),
    Scenario(
        "disclaimer set without its .htm: exit 10 naming it",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("broken", ADDRESS, 10, [("ERROR", "File for disclaimer does not exist: {set}.htm")],
             untouched=True)],
        sets={"broken": fx.COMPANY_WITHOUT_HTM}),
    Scenario(
        "disclaimer .rtf without the word: exit 10 naming it",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("broken", ADDRESS, 10, [("ERROR", "{set}.rtf does not contain a disclaimer")], untouched=True)],
        sets={"broken": fx.COMPANY_RTF_WITHOUT_WORD}),
    Scenario(
        "second signature fails on its .rtf: the first stays updated, the second is back byte for byte",
        fx.REALISTIC_REGISTRY, fx.REPLY_BAD_RTF_BEFORE,
        [Run("company", ADDRESS, 10,
             [("ERROR", "_get_multi_line_index failed. Failed to get last par in rtf lines when inserting disclaimer.")],
             files=dict(fx.REPLY_BAD_RTF_BEFORE, **fx.anna_new()))],
        order=("Anna (new)", "Anna reply")),
    Scenario(
        "HTML with the word but no marker: exit 10, its rewritten .txt restored",
        fx.SINGLE_REGISTRY, fx.CUSTOM_BEFORE,
        [Run("company", ADDRESS, 10,
             [("ERROR", "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present (htm).")],
             files=fx.CUSTOM_BEFORE)]),
    Scenario(
        "leftover backup: removed with a WARNING by the next backup, not restored",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", LEFTOVER)], files=fx.REALISTIC_AFTER)],
        leftover_backup=dict(fx.signature("Stale", fx.ansi("stale\n"), fx.ansi("<html><body></body></html>\n"),
                                          fx.ansi("{\\rtf1 stale\\par\n}\n")))),
    Scenario(
        "leftover backup: restored by a run that fails before its first backup",
        fx.REALISTIC_REGISTRY,
        # An interrupted run had rewritten the .txt and added to the support folder.
        dict(fx.REALISTIC_BEFORE, **{
            "Anna (new).txt": fx.anna_new()["Anna (new).txt"],
            "Anna (new)_files/image001.png": b"\x89PNG\r\n\x1a\n",
        }),
        [Run("broken", ADDRESS, 10, [("ERROR", "File for disclaimer does not exist: {set}.htm")],
             files=fx.REALISTIC_BEFORE)],
        sets={"broken": fx.COMPANY_WITHOUT_HTM},
        leftover_backup=fx.anna_new(**fx.NONE)),
]
