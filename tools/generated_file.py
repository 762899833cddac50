"""What the generators of tools/ share: write the text they made, or, with
--check, compare it with the committed file."""
import sys


def emit(label, text, output, check):
    """Writes TEXT to OUTPUT (stdout when None); with CHECK, writes nothing
    and exits with a message unless OUTPUT holds TEXT already."""
    if check:
        with open(output, encoding="utf-8") as committed:
            if committed.read() != text:
                sys.exit(f"{label}: {output} is out of date; run the generator again")
        print(f"{label}: {output} is current")
    elif output is not None:
        with open(output, "w", encoding="utf-8") as target:
            target.write(text)
    else:
        sys.stdout.write(text)
