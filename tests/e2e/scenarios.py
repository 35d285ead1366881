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
# The realistic registry's accounts, the default profile's first.
REALISTIC_ACCOUNTS = "team@example.com, Anna.Berg@Example.com, anna@private.example.net"


def no_account(address, accounts=REALISTIC_ACCOUNTS):
    """What a run says of an address that no account of the user has, then of the signatures."""
    return [("WARNING", "No Outlook account is named %s. The accounts found: %s" % (address, accounts)),
            ("ERROR", NO_SIGNATURES + address)]


MAIL_SETTINGS = r"Software\Microsoft\Office\16.0\Common\MailSettings"
MAIL_SETTINGS_POLICY = r"Software\Policies\Microsoft\Office\16.0\Common\MailSettings"


def company_registry(*accounts, mail_settings=None, policy=None):
    """A default profile "Work" and a second one "Shared": (profile, address, new, reply)
    for each account (None: no such value); Outlook's defaults for every account."""
    keys = [fx.ROAMING_OFF, (r"Software\Microsoft\Office\16.0\Outlook", {"DefaultProfile": "Work"})]
    numbers = {}
    for profile, address, new, reply in accounts:
        numbers[profile] = numbers.get(profile, 0) + 1
        values = {"Account Name": address}
        if new:
            values["New Signature"] = new
        if reply:
            values["Reply-Forward Signature"] = reply
        keys.append((fx.ACCOUNTS.format(profile) + "\\%08d" % numbers[profile], values))
    if mail_settings:
        keys.append((MAIL_SETTINGS, mail_settings))
    if policy:
        keys.append((MAIL_SETTINGS_POLICY, policy))
    return keys


# Anna's company mailbox in the default profile, her private one beside it, a support
# mailbox of the company in a second profile.
COMPANY_MAILBOXES = company_registry(("Work", "Anna.Berg@Example.com", "Anna (new)", None),
                                     ("Work", "anna@private.example.net", "Archive", "Archive"),
                                     ("Shared", "support@example.com", None, "Anna reply"))
LEFTOVER = "Previous backup encountered. Will remove it now."
LEFTOVER_KEPT = ("A backup left by an earlier, interrupted run is in {tmp}%sBrimloxSignatureBackup%s. It was not "
                 "restored; the next run that updates a signature removes it.")
LEFT_BY_INTERRUPTED_RUN = {
    "Anna (new).txt": fx.anna_new()["Anna (new).txt"],
    "Anna (new)_files/image001.png": b"\x89PNG\r\n\x1a\n",
}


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
    # Every INFO record apart from the banners and the first, which says what the run was
    # asked (always checked), the signatures' in any order (the folder's), a run's summary
    # last; None: not checked.
    info: Optional[list] = None
    # The backup folder after the run (relative path -> bytes); None: there is none.
    backup: Optional[dict] = None
    # The tool's command: set-disclaimer or check-disclaimer, with the same arguments.
    command: str = "set-disclaimer"


UPDATED_BOTH = ["Disclaimer set in signature 'Anna (new)'", "Disclaimer set in signature 'Anna reply'",
                "Signatures updated: 2, unchanged: 0"]
UNCHANGED_BOTH = ["Disclaimer already in signature 'Anna (new)'", "Disclaimer already in signature 'Anna reply'",
                  "Signatures updated: 0, unchanged: 2"]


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
    # Where the signature folder is, below APPDATA ("/" between folders).
    folder: str = "Microsoft/Signatures"
    # Files elsewhere below APPDATA that every run must leave as they are.
    beside: dict = field(default_factory=dict)
    # Renditions made read-only (no write bits; under Wine the read-only attribute) before
    # the first run, which must still be read-only after every run.
    read_only: tuple = ()


ROAMING = ("Roaming signatures are not turned off for Outlook 16.0: with a Microsoft 365 mailbox, Outlook may "
           "replace the updated signatures with the copies stored in the mailbox. Set "
           "DisableRoamingSignaturesTemporaryToggle (DWORD 1) under HKCU\\Software\\Microsoft\\Office\\16.0\\Outlook\\Setup, "
           "or the DisableRoamingSignatures policy.")
GENERAL = r"Software\Microsoft\Office\16.0\Common\General"
GENERAL_15 = r"Software\Microsoft\Office\15.0\Common\General"
POLICY_SETUP = r"Software\Policies\Microsoft\Office\16.0\Outlook\Setup"
# The realistic profile as an administrator finds it: roaming signatures not turned off.
ROAMING_ON_REGISTRY = [key for key in fx.REALISTIC_REGISTRY if key is not fx.ROAMING_OFF]
FROM_16 = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Office\\16.0\\Common\\General\\Signatures"
FROM_15 = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Office\\15.0\\Common\\General\\Signatures"
DEFAULT_FOLDER = ("The value Signatures of HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Office\\16.0\\Common\\General "
                  "is not a usable signature folder. Using {sigdir} instead.")


def with_folder(value, version=GENERAL):
    """The realistic registry with Outlook's signature folder named in the registry."""
    return fx.REALISTIC_REGISTRY + [(version, {"Signatures": value})]


def elsewhere(files, folder="Microsoft/Signatures"):
    return {folder + "/" + rel: data for rel, data in files.items()}


SCENARIOS = [
    Scenario(
        "realistic profile: both signatures of the default profile's matching account updated",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "second run with the same set: the same bytes, and not a file written or touched",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER, info=UPDATED_BOTH),
         Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER, untouched=True, info=UNCHANGED_BOTH)]),
    Scenario(
        "signatures that hold the disclaimer: the temporary files a run cut short left are taken away",
        fx.REALISTIC_REGISTRY, dict(fx.REALISTIC_AFTER, **{"~Anna (new).htm.tmp": b"<html>half wr",
                                                           "~Anna reply.txt.tmp": b""}),
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER, info=UNCHANGED_BOTH)]),
    Scenario(
        "a signature that holds the disclaimer is left alone beside one that is updated",
        fx.REALISTIC_REGISTRY, dict(fx.REALISTIC_BEFORE, **fx.anna_reply()),
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER,
             info=["Disclaimer set in signature 'Anna (new)'", "Disclaimer already in signature 'Anna reply'",
                   "Signatures updated: 1, unchanged: 1"])]),
    Scenario(
        "check-disclaimer: 12 before, 0 after, 12 for a new set, 11 and 10 as set-disclaimer; never a byte changed",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 12, untouched=True, command="check-disclaimer",
             info=["Disclaimer not yet in signature 'Anna (new)'", "Disclaimer not yet in signature 'Anna reply'"]),
         Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER),
         Run("company", ADDRESS, 0, untouched=True, command="check-disclaimer", info=[]),
         Run("company2", ADDRESS, 12, untouched=True, command="check-disclaimer", files=fx.REALISTIC_AFTER,
             info=["Disclaimer not yet in signature 'Anna (new)'", "Disclaimer not yet in signature 'Anna reply'"]),
         Run("company", "nobody@example.com", 11, no_account("nobody@example.com"),
             untouched=True, command="check-disclaimer"),
         Run("broken", ADDRESS, 10, [("ERROR", "File for disclaimer does not exist: {set}.htm")],
             untouched=True, command="check-disclaimer")],
        sets={"company": fx.COMPANY, "company2": fx.COMPANY2, "broken": fx.COMPANY_WITHOUT_HTM}),
    Scenario(
        "check-disclaimer: 12 for one signature of two without the disclaimer",
        fx.REALISTIC_REGISTRY, dict(fx.REALISTIC_BEFORE, **fx.anna_reply()),
        [Run("company", ADDRESS, 12, untouched=True, command="check-disclaimer",
             info=["Disclaimer not yet in signature 'Anna (new)'"])]),
    Scenario(
        "read-only renditions are updated and stay read-only, also on the next run",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER, info=UPDATED_BOTH),
         Run("company2", ADDRESS, 0, files=fx.REALISTIC_AFTER_V2),
         Run("company2", ADDRESS, 0, untouched=True, files=fx.REALISTIC_AFTER_V2)],
        read_only=("Anna (new).txt", "Anna (new).htm", "Anna (new).rtf", "Anna reply.htm")),
    Scenario(
        "a new disclaimer set replaces the old disclaimer, and stays put on the next run",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER),
         Run("company2", ADDRESS, 0, files=fx.REALISTIC_AFTER_V2),
         Run("company2", ADDRESS, 0, files=fx.REALISTIC_AFTER_V2)]),
    Scenario(
        "no matching account: exit 11 naming the accounts found, nothing written, no backup folder",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", "anna.berg@example.org", 11, no_account("anna.berg@example.org"), untouched=True),
         Run("company", ADDRESS + " ", 11, no_account(ADDRESS + " "), untouched=True)]),
    Scenario(
        "empty registry: exit 11, no Outlook profile yet said at INFO",
        None, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 11, [], untouched=True,
             info=["No Outlook profile yet: the registry holds no account list. Will not match Signatures.",
                   NO_SIGNATURES + ADDRESS])]),
    # -- every company mailbox --------------------------------------------------------------
    Scenario(
        "@domain: the company's accounts of every profile, not the private one of another domain",
        COMPANY_MAILBOXES, fx.REALISTIC_BEFORE,
        [Run("company", "@example.com", 0, files=fx.REALISTIC_AFTER,
             info=UPDATED_BOTH),
         Run("company", "@example.com", 0, files=fx.REALISTIC_AFTER, untouched=True, command="check-disclaimer")]),
    Scenario(
        "a list of addresses, blanks around them, one in the second profile",
        COMPANY_MAILBOXES, fx.REALISTIC_BEFORE,
        [Run("company", "anna.berg@example.com , support@example.com", 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "an account in the second profile only",
        COMPANY_MAILBOXES, fx.REALISTIC_BEFORE,
        [Run("company", "support@example.com", 0, files=dict(fx.REALISTIC_BEFORE, **fx.anna_reply()))]),
    Scenario(
        "Outlook's default signatures for every account: the user's, and the policy's over the user's",
        company_registry(("Work", "Anna.Berg@Example.com", None, None),
                         ("Work", "anna@private.example.net", "Archive", "Archive"),
                         mail_settings={"NewSignature": "Anna (new)", "ReplySignature": "Team"},
                         policy={"ReplySignature": fx.Expand("Anna reply")}),
        fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "a default signature that does not exist: exit 11 naming it",
        company_registry(("Work", "Anna.Berg@Example.com", None, None),
                         mail_settings={"NewSignature": "Gone"}),
        fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 11,
             [("WARNING", "Signatures assigned to %s are not in the signature folder {sigdir} with all three "
                          "renditions: Gone" % ADDRESS),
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
             [("ERROR", "Signature 'Anna reply' could not be updated"),
              ("ERROR", "_get_multi_line_index failed. Failed to get last par in rtf lines when inserting disclaimer.")],
             files=dict(fx.REPLY_BAD_RTF_BEFORE, **fx.anna_new()))],
        order=("Anna (new)", "Anna reply")),
    Scenario(
        "HTML with the word but no marker: exit 10, its rewritten .txt restored",
        fx.SINGLE_REGISTRY, fx.CUSTOM_BEFORE,
        [Run("company", ADDRESS, 10,
             [("ERROR", "Signature 'Anna' could not be updated"),
              ("ERROR", "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present (htm).")],
             files=fx.CUSTOM_BEFORE)]),
    Scenario(
        "leftover backup: removed with a WARNING by the next backup, not restored",
        fx.REALISTIC_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", LEFTOVER)], files=fx.REALISTIC_AFTER)],
        leftover_backup=dict(fx.signature("Stale", fx.ansi("stale\n"), fx.ansi("<html><body></body></html>\n"),
                                          fx.ansi("{\\rtf1 stale\\par\n}\n")))),
    Scenario(
        # Every rendition an interrupted run left is whole (the writes are atomic), and the
        # user may have edited the signature since: the old backup is not put back over it.
        "leftover backup: left alone, with a WARNING, by a run that fails before its first backup",
        fx.REALISTIC_REGISTRY,
        # An interrupted run had rewritten the .txt and added to the support folder.
        dict(fx.REALISTIC_BEFORE, **LEFT_BY_INTERRUPTED_RUN),
        [Run("broken", ADDRESS, 10, [("WARNING", LEFTOVER_KEPT),
                                     ("ERROR", "File for disclaimer does not exist: {set}.htm")],
             files=dict(fx.REALISTIC_BEFORE, **LEFT_BY_INTERRUPTED_RUN), backup=fx.anna_new(**fx.NONE))],
        sets={"broken": fx.COMPANY_WITHOUT_HTM},
        leftover_backup=fx.anna_new(**fx.NONE)),
    # -- Outlook as installed in the field --------------------------------------------------
    Scenario(
        "German Outlook: the folder the registry names is updated, Signatures beside it is not",
        with_folder("Signaturen"), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER,
             debug=["Signature folder {sigdir} (from %s)" % FROM_16])],
        folder="Microsoft/Signaturen", beside=elsewhere(fx.REALISTIC_BEFORE)),
    Scenario(
        "signature folder as REG_EXPAND_SZ with %APPDATA%",
        with_folder(fx.Expand("%APPDATA%\\Microsoft\\Firmas")), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)],
        folder="Microsoft/Firmas", beside=elsewhere(fx.REALISTIC_BEFORE)),
    Scenario(
        "signature folder as an absolute path",
        with_folder("{appdata}\\Redirected\\Handtekeningen"), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)],
        folder="Redirected/Handtekeningen", beside=elsewhere(fx.REALISTIC_BEFORE)),
    Scenario(
        "signature folder named under 15.0 only",
        with_folder("Firme", GENERAL_15), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER,
             debug=["Signature folder {sigdir} (from %s)" % FROM_15])],
        folder="Microsoft/Firme", beside=elsewhere(fx.REALISTIC_BEFORE, "Microsoft/Signaturen")),
    Scenario(
        "empty signature folder value: the default folder, with a WARNING",
        with_folder(""), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", DEFAULT_FOLDER)], files=fx.REALISTIC_AFTER)]),
    Scenario(
        "signature folder value of the wrong type: the default folder, with a WARNING",
        with_folder(7), fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", DEFAULT_FOLDER)], files=fx.REALISTIC_AFTER)]),
    Scenario(
        "no signature folder value: the default folder, said at DEBUG",
        fx.SINGLE_REGISTRY, fx.anna_new("Anna", **fx.NONE),
        [Run("company", ADDRESS, 0, files=fx.anna_new("Anna"), info=["Disclaimer set in signature 'Anna'",
                                                                  "Signatures updated: 1, unchanged: 0"],
             debug=["Signature folder {sigdir} (from default)"])]),
    Scenario(
        "roaming signatures off by policy: no warning",
        ROAMING_ON_REGISTRY + [(POLICY_SETUP, {"DisableRoamingSignatures": 1})], fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, files=fx.REALISTIC_AFTER)]),
    Scenario(
        "roaming signatures not turned off: one WARNING after the updates, exit 0",
        ROAMING_ON_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", ROAMING)], files=fx.REALISTIC_AFTER)]),
    Scenario(
        "roaming signatures: a policy 0 wins over the user's 1",
        fx.REALISTIC_REGISTRY + [(POLICY_SETUP, {"DisableRoamingSignatures": 0})], fx.REALISTIC_BEFORE,
        [Run("company", ADDRESS, 0, [("WARNING", ROAMING)], files=fx.REALISTIC_AFTER)]),
    Scenario(
        "roaming signatures not turned off, nothing updated: no warning (exit 11 and 10)",
        ROAMING_ON_REGISTRY, fx.REALISTIC_BEFORE,
        [Run("company", "nobody@example.com", 11, no_account("nobody@example.com"), untouched=True),
         Run("broken", ADDRESS, 10, [("ERROR", "File for disclaimer does not exist: {set}.htm")],
             untouched=True)],
        sets={"company": fx.COMPANY, "broken": fx.COMPANY_WITHOUT_HTM}),
]
