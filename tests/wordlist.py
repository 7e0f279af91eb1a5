"""Pages of words from a list of six-letter words, and the expression that alternates the list's first
words: a rewriting item whose work grows with the text and with the number of words."""


def list_word(i):
    """Word number i of six letters; different numbers give different words, none a prefix of another."""
    value = (i * 7919 + 12345) % 26 ** 6
    letters = []
    for _ in range(6):
        letters.append(chr(ord("a") + value % 26))
        value //= 26
    return "".join(reversed(letters))


def list_page(count, size):
    """At least size bytes of the first count list words in a mixed order, a third of them capitalised,
    and the same page with every word put between < and >."""
    page = []
    marked = []
    length = 0
    i = 0
    while length < size:
        mixed = (i * 2654435761) & 0xFFFFFFFF
        word = list_word(mixed % count)
        if mixed % 3 == 1:
            word = word.capitalize()
        after = "\n" if i % 12 == 11 else " "
        page.append(word + after)
        marked.append("<" + word + ">" + after)
        length += len(word) + 1
        i += 1
    return "".join(page).encode(), "".join(marked).encode()


def alternation(count):
    """The slash pattern that finds any of the first count list words, in any case."""
    return "/(" + "|".join(list_word(i) for i in range(count)) + ")/i"
