#!/usr/bin/env python3
"""Writes the Call Details window's pictures as XPM files.

Each picture is drawn below as character art, one character a pixel. The
list pictures are 16 x 16 with the background colour '.' at pixel (15, 15),
which the window makes transparent. Run from this folder after a change.
"""

COLOURS = {
    ".": "#FF00FF",  # background, made transparent
    "k": "#202020",
    "g": "#1E8C2E",
    "b": "#1F5FBF",
    "l": "#8FB8EE",
    "r": "#C8201E",
    "y": "#E8C040",
    "w": "#FFFFFF",
    "s": "#8A8A8A",
}

PICTURES = {
    "incoming": [
        "................",
        "..........ssss..",
        ".........s....s.",
        "..gg.....s....s.",
        "..ggg....s....s.",
        "...ggg...s....s.",
        "....ggg..s....s.",
        ".....ggg.s....s.",
        "......gggs....s.",
        ".......gg.....s.",
        "..gg..ggg.....s.",
        "..gg.ggg......s.",
        "..ggggg.......s.",
        "..gggggggg....s.",
        "..ggggggg.ssss..",
        "................",
    ],
    "outgoing": [
        "................",
        "......bbbbbbbb..",
        ".......bbbbbbb..",
        "........bbbbbb..",
        ".......bbbbbbb..",
        "......bbb..bbb..",
        ".....bbb....bb..",
        "....bbb.........",
        "...bbb..........",
        "..bbb...........",
        "..bb............",
        "..ssssssss......",
        ".s........s.....",
        ".s........s.....",
        "..ssssssss......",
        "................",
    ],
    "voicemail": [
        "................",
        "................",
        "................",
        "................",
        "...kkk....kkk...",
        "..k...k..k...k..",
        ".k.....kk.....k.",
        ".k..y..kk..y..k.",
        ".k.....kk.....k.",
        "..k...k..k...k..",
        "...kkkkkkkkkk...",
        "................",
        "................",
        "................",
        "................",
        "................",
    ],
    "phonecall": [
        "................",
        "................",
        "..kkkkkkkkkkkk..",
        ".kkkkkkkkkkkkkk.",
        ".kkk........kkk.",
        ".kk..kkkkkk..kk.",
        ".....kkkkkk.....",
        "....kkkwwkkk....",
        "....kkwkkwkk....",
        "...kkkwkkwkkk...",
        "...kkkkwwkkkk...",
        "...kkkkkkkkkk...",
        "...kkkkkkkkkk...",
        "................",
        "................",
        "................",
    ],
    "voicechat": [
        "................",
        ".bbbbbbbbbbb....",
        "bwwwwwwwwwwwb...",
        "bwbbwbbwbbwwb...",
        "bwwwwwwwwwwwb...",
        "bwbbbwbbbwwwb...",
        "bwwwwwwwwwwwb...",
        ".bbbbwbbbbbb....",
        "....bwb.lllllll.",
        "....bb.lwwwwwwwl",
        "....b..lwllwllwl",
        ".......lwwwwwwwl",
        "........llllwll.",
        "............lwl.",
        ".............ll.",
        "................",
    ],
    "audio": [
        "................",
        "........k.......",
        ".......kk...b...",
        "......kkk....b..",
        ".....kkkk..b..b.",
        "kkkkkkkkk...b.b.",
        "kkkkkkkkk.b..b.b",
        "kkkkkkkkk.b..b.b",
        "kkkkkkkkk.b..b.b",
        "kkkkkkkkk...b.b.",
        ".....kkkk..b..b.",
        "......kkk....b..",
        ".......kk...b...",
        "........k.......",
        "................",
        "................",
    ],
}

# The tray and window icon: a microphone with a red recording dot.
ICON = [
    "................................",
    "...........kkkkkkkk.............",
    "..........kssssssssk............",
    ".........ksswsssssssk...........",
    ".........kswwsssssssk...........",
    ".........ksssssssssk............",
    ".........kssssssssssk...........",
    ".........kkkkkkkkkkkk...........",
    ".........ksssssssssk............",
    ".........kssssssssssk...........",
    ".........kkkkkkkkkkkk...........",
    ".........ksssssssssk............",
    ".........kssssssssssk...........",
    ".........kssssssssssk...........",
    "......k..kssssssssssk..k........",
    "......k..kssssssssssk..k........",
    "......k...kssssssssk...k........",
    ".......k...kkkkkkkk...k.........",
    "........k............k..........",
    ".........kk........kk...........",
    "...........kkkkkkkk.............",
    "..............kk...........rrr..",
    "..............kk.........rrrrrrr",
    "..............kk.........rrrrrrr",
    "..............kk........rrrrrrrr",
    "..........kkkkkkkkkk....rrrrrrrr",
    "..........kkkkkkkkkk.....rrrrrrr",
    ".........................rrrrrrr",
    "...........................rrr..",
    "................................",
    "................................",
    "................................",
]


def write_xpm(name, rows):
    width = len(rows[0])
    assert all(len(row) == width for row in rows), name
    used = sorted({c for row in rows for c in row})
    lines = ["/* XPM */", "static const char *%s[] = {" % name.replace("-", "_"),
             '"%d %d %d 1",' % (width, len(rows), len(used))]
    lines += ['"%s c %s",' % (c, COLOURS[c]) for c in used]
    lines += ['"%s",' % row for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    with open(name + ".xpm", "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


for picture, art in PICTURES.items():
    assert len(art) == 16 and art[15][15] == ".", picture
    write_xpm(picture, art)
write_xpm("dravenly", ICON)
