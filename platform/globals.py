"""The shared state of the client (`g`): every field with its value before anything is stored.

The client module and the companion modules read and write these fields directly. The hooks
that the client writes into `g` while it loads (netloop, mainloop, writeprefs, the p1..p5 menu
stacks and the others) are not defined here: they exist once the client has stored them.
"""
import events
import network
import qlconfig
import sdl
import settings_store
import sound
import sound_pool
from timer import timer


class position:
    """A point of the tile grid."""

    def __init__(self, x=0, y=0, z=0):
        self.x = x
        self.y = y
        self.z = z

    def __repr__(self):
        return "position(%r, %r, %r)" % (self.x, self.y, self.z)


def _config_int(key, default):
    try:
        return int(qlconfig.get(key, default))
    except (TypeError, ValueError):
        return default


# ---------------------------------------------------------------- constants of the companions

LDIR_STREIGHT_UP = 1
LDIR_STREIGHT_FORWARD = 2
LDIR_STREIGHT_DOWN = 3
FIRE_DEVICE_KEYBOARD = 0
FIRE_DEVICE_MOUSE = 1

# ---------------------------------------------------------------- services

n = network.network()
e = None                     # the newest polled network event
peer_id = 0
p = sound_pool.sound_pool("p")        # general sounds
itempool = sound_pool.sound_pool("itempool")   # map-item beeps
mpool = sound_pool.sound_pool("mpool")      # map-bound and moving sounds
distpool = sound_pool.sound_pool("distpool")   # distant sounds
sd = settings_store.settings_store()

mapmusic = sound.sound()
music = sound.sound()          # the menu music of the dialogs before the game
svrsound = sound.sound()
internal = sound.sound()
s = sound.sound()              # its volume is the volume of an ambience a builder adds
bnext = sound.sound()
bpos = sound.sound()
media_player = None
screen = sdl.screen          # the drawing surface of the game window
shouldsetcaption2 = False    # a ticket dialog's first key still has to put the title back
video_urls = []        # the playlist of the last video search (watch addresses)
video_index = 0        # the position in it, from 0
stream = None

# ---------------------------------------------------------------- configuration and version

ver = qlconfig.get("version", "1.0")
surum = ver
version = 1                  # the client's own version number, against the web server's
anadomain = qlconfig.get("web_base_url", "")   # the maker's web server
langkey = qlconfig.get("language_file_key", "")
ipgetfromthewebpage = qlconfig.get("alternative_server_address", "127.0.0.1")
compid = ""
wtitle = ""
runs = ""
sendto = ""

# ---------------------------------------------------------------- player and world

me = position()
mr = position()
camera = position()
max = position()
facing = 0
old_x = 0
old_y = 0
old_z = 0
old_facing = 0
mapname = ""
currentloc = ""

map = []
mapzones = []
zones = []
ztexts = []                  # zone texts as the map gave them
izones = []                  # important zones: text and position
safezones = []
coors = []
camers = []
signs = []
mapitems = []
text_squares = []
reverbs = []
echos = []
eaxreverbs = []
doors = []
escalators = []
msounds = []
players = []
lobbyplayers = []
hist = []                    # lobby chat lines, oldest first
motd = ""                    # the lobby's message of the day
lobby = False                # a lobby message has been received
lobbynumber = 0
weapons = []
uweapon = ""                  # the weapon in use by name; empty: weapons[w]
lastevents = []
current_scancode = 0          # the key that went down in this frame (set by the event layer)
# The camera cursor's keys: pressed when they go down, then again while held.
kpgdn = events.key_repeat(events.K_PAGEDOWN)
kpgup = events.key_repeat(events.K_PAGEUP)
kleft = events.key_repeat(events.K_LEFT)
kright = events.key_repeat(events.K_RIGHT)
kdown = events.key_repeat(events.K_DOWN)
kup = events.key_repeat(events.K_UP)
t1 = []
t2 = []
transcache = {}
playervolumes = {}
lngdata = ""
inv = ""

# Movement, falls, jumps
can_move = False
emoving = False
dmoving = False
jumping = False
falling = False
jumpup = 0
jumplandz = 0
falldistance = 0
falltime = 100
jumptime = 100
walktime = 200
airtime = 100
movetime = 200
spacetime = 100
space = False
safe = False
coor = False
camer = False
camerawall = 0
srcvol = 0                   # the volume of a sound source a builder adds (0: as recorded)
follow = False
trackplayer = ""
trackx = -1
tracky = -1
trackz = -1
tracked = False
autotracking = False

# Timers of the periodic checks and of play
escalatortimer = timer()
doorchecktimer = timer()
signchecktimer = timer()
textimer = timer()
itembe = timer()
szchecktimer = timer()
cdchecktimer = timer()
crchecktimer = timer()
echecktimer = timer()
connectiontimer = timer()
maploadtimer = timer()       # how long the last map text took to read
timeouttimer = timer()       # runs from the start of a connection attempt
timeouttime = 15000          # ms without an answer before an attempt is given up
# The web folder of the reason text spoken when a connection attempt is given up.
reasonurl = qlconfig.get("web_base_url", "").rstrip("/") + "/"
cangetlink = False           # true only while the "hatalar" message box is shown
jumptimer = timer()
falltimer = timer()
movetimer = timer()
spacetimer = timer()
wallhittimer = timer()
beafktimer = timer()

# Timers and state of the play loop
x = False                    # return flag: the play loop goes back to the lobby
xtimer = timer()             # since the entry; the return flag waits 2000 ms
pingtimer = timer()
autotracktimer = timer()
tracktimer = timer()
track2timer = timer()
fupdatetimer = timer()       # paces the "facing" messages of mouse turning
voicetimer = timer()         # quick voice commands, 1500 ms apart
voicepresstimer2 = timer()   # the notice that receiving voice chats is off
beafktime = 300000           # idle ms before the player is marked away
mousex = None                # the last pointer reading of mouse turning
push2 = False                # voice chat: push-to-talk instead of toggle
video_urls = []              # the video playlist
video_index = 0
volumestream = 50            # percent, the map stream's volume
current_scancode = 0         # the scan code of the key that went down in this frame
updating = False             # the server is being updated

# ---------------------------------------------------------------- session flags (logged-out values)

playing = False
connected = False
inmenu = False
musiccheck = True
recording = False
recording2 = False
writing_to_stream = 0
canusevoicechat = False
canusevoicechatintothegame = False
vpn = ""
tdata = ""
createPass = ""
createmail = ""
createname = ""
inspaceship = False
wrong = 0
inve = False
code = -1
inclan = False
faint = False
inhorse = False
parachute = False
jshoes = False
shoes = False
haveslot = False
draw_weapon = True
admin = False
builder = False
exiting_to_game = False
weaponauto = False
w = -1
pinging = False
firing = False
frozen = False
died = False
nodied = True
sit = False
sitdo = True                 # the duck latch: Alt+Z ducks only while it is set
sssit = False                # the guard after a stand-up
sittimer = timer()
sssittimer = timer()
LDIR = LDIR_STREIGHT_FORWARD
uweapon = ""                 # the weapon last drawn
firetime = 0                 # ms between two shots, from the server's weapon data
firetimer = timer()
firedevice = FIRE_DEVICE_KEYBOARD
cantfiresaytimer = timer()   # one refusal text a second
canuseweapon = 1
cvc = False
usesc = False
vturntimer = timer()
vpitchtimer = timer()
vdowntimer = timer()
pingtimer = timer()
sources = []
ambs = []
invpos = 0
afk = False
mainserver = False
beta = False
comurl = False
should_translate = False
voicechat2 = 1
vcdata2 = None         # the voice packet of channel 8 waiting to be taken
volumeg = 100
samplerate = 48000     # Hz: the voice rate, as the microphone and the encoder are made at load
sleepmode = 0

# ---------------------------------------------------------------- persisted settings (defaults)

name = ""
password = ""
lang = "en"
netaddress = qlconfig.get("server_address", "127.0.0.1")
netport = _config_int("server_port", 32150)
listen = 0
buffersave = 1
bitrate = 32000
soundcard = ""
buffersourcelang = ""
mastervolume = 1.0
buffertargetlang = ""
sendsourcelang = ""
sendtargetlang = ""
pkill = 1
askjaws = 0
inputdevice = -1             # the system's default input device
inputdevicename = ""         # the chosen microphone's name as the settings keep it
crepeat = 1
charrepeat = 1
keytheme = 0
pkeysound = 1
musvolume = -10
checkupdate = 1
rcontrol = 0
menusesleri = 1
savelogs = 0
hwindow = 0
loading = 0
autowalk = 0
slot0 = ""
slot5 = ""
slot6 = ""
slot7 = ""
slot8 = ""
slot9 = ""
currentlangfile = ""
stream_volume = 50
motdhash = ""
altsounds = 0
itembeep = 1
thunder = 1
pitchable = 1
weaponping = 1
kdsound = 1
levelsound = 1
afkmode = 0
canmusicplay = 1
farekullan = 0
lobbyname = ""
focus0 = ""
focus2 = ""
focus3 = ""
focus4 = ""
focus5 = ""
focus6 = ""
focus7 = ""
focus8 = ""
focus9 = ""
svg = "v1"
menumusvol = -10
cpuask = 0
keyboardtheme = 0
readonlinemsgs = 1
beacons = 1
rules = 0
level = 0
xp = 0
xpmaster = 0
xprequired = 0
playlogo = 1
steam = 0
bufferlogging = 0
usehrtfg = 1
cpudecrease = 0
isaretbip = 1
bufferbeep = 1
preloading = 0


# ---------------------------------------------------------------- the microphone at load

def _stored_microphone():
    """The client opens the microphone while it loads, before it reads its settings: the one
    chosen (its index, and its name to find it again by) is taken from the store here."""
    stored = settings_store.peek(("g.inputdevice", "g.inputdevicename"))
    index, name = stored.get("g.inputdevice"), stored.get("g.inputdevicename")
    found = {}
    if isinstance(index, int) and not isinstance(index, bool):
        found["inputdevice"] = index
    if isinstance(name, str):
        found["inputdevicename"] = name
    return found


globals().update(_stored_microphone())
