#!/usr/bin/env python3
# Works out reference frames of the procedural textures straight from their
# formulas, independent of the C++ code, and writes them as C arrays into
# ProcRef.inc. Run once by hand: python3 procref.py > ProcRef.inc
import math
import struct


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def trunc(v):
    return int(math.trunc(v))


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


# ---- The package's 15-bit generator and the procedures' table walk.
class Rand:
    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 214013 + 2531011) & 0xFFFFFFFF
        return (self.s >> 16) & 0x7FFF


class ProcRandom:
    def __init__(self, seed):
        r = Rand(seed)
        b = [r.next() & 0xFF for _ in range(512)]
        self.words = [b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | b[4 * i + 3] << 24 for i in range(128)]
        self.index = 0

    def __call__(self):
        w = self.index // 4
        r = self.words[(w + 32) % 64]
        n = (w + 1) % 64
        self.index = n * 4
        self.words[n] ^= r
        return r


COS = [trunc(math.cos(i * 2 * math.pi / 256) * 127.5 + 127.45) for i in range(256)]
SIN = [trunc(math.sin(i * 2 * math.pi / 256) * 127.5 + 127.45) for i in range(256)]
GLOW = [min(s + 32, 255) for s in SIN]


# ---- Water.
def wave_table():
    return [clamp(i // 2 - 256 + (1 if i < 456 else 0), 0, 255) for i in range(1536)]


def refract_table(amp):
    out = []
    for i in range(1024):
        v = (i - 511) * amp
        v = -((-v) // 512) if v < 0 else v // 512  # toward zero
        out.append(clamp(v, -128, 127) & 0xFF)
    return out


def phong_table(amp, light, angle, prange, psize):
    L = light * 0.0123199711905
    A = angle * 0.0123199711905
    e = psize / 512.0
    out = []
    for i in range(1024):
        s = f32(amp * (1.0 / 255.0) * (512 - i) * 0.0051020407)
        h = s * (math.pi / 2) / (abs(s) + 1) + math.pi / 2
        base = trunc((256 - math.floor(prange / 2)) * math.cos(h - L))
        t = 2 * h - L - A
        v = base
        if t * t < e * e:
            v = trunc((e - abs(t)) * 2 * psize / e + base)
        out.append(clamp(v, 0, 255))
    return out


class Water:
    def __init__(self, w, h, t1, rnd):
        self.w, self.h = w, h
        self.w2, self.h2 = w // 2, h // 2
        self.A = [[128] * self.w2 for _ in range(self.h2)]
        self.B = [[128] * self.w2 for _ in range(self.h2)]
        self.t1 = t1
        self.t2 = wave_table()
        self.out = [[0] * w for _ in range(h)]
        self.steps = 0
        self.frames = 0
        self.drops = []
        self.rnd = rnd

    def both(self, x, y, v):
        x %= self.w2
        y %= self.h2
        self.A[y][x] = v & 0xFF
        self.B[y][x] = v & 0xFF

    def setA(self, x, y, v):
        self.A[y % self.h2][x % self.w2] = v & 0xFF

    def setB(self, x, y, v):
        self.B[y % self.h2][x % self.w2] = v & 0xFF

    def stamp(self):
        self.frames += 1
        for d in self.drops:
            k, x, y = d['kind'], d['x'], d['y']
            if k == 0:
                self.both(x, y, d['depth'])
            elif k in (1, 2, 3):
                d['phase'] = (d['phase'] + d['speed']) & 0xFFFF
                s = SIN[d['phase'] >> 8]
                v = s if k == 1 else s // 2 + 64 if k == 2 else max(s, 128)
                self.both(x, y, v)
            elif k == 4:
                self.setA(x, y, d['depth'])
                self.setB(x, y, -d['depth'])
                r1, r2, r3, r4 = self.rnd(), self.rnd(), self.rnd(), self.rnd()
                step = d['speed'] >> 8
                d['x'] = ((x + step * ((r2 & 3) - (r1 & 3))) & 0xFF) % self.w2
                d['y'] = ((y + step * ((r4 & 3) - (r3 & 3))) & 0xFF) % self.h2
            elif k == 5:
                a = self.rnd() & 0xFF
                b = self.rnd() & 0xFF
                self.setA(x, y, a)
                self.setB(x, y, b)
            elif k in (6, 19):
                d['phase'] = (d['phase'] + (d['speed'] if k == 6 else -d['speed'])) & 0xFFFF
                kk = d['phase'] >> 8
                dx = trunc(f32(f32(COS[kk] * d['sx']) * f32(0.0039215688)))
                dy = trunc(f32(f32(SIN[kk] * d['sy']) * f32(0.0039215688)))
                self.both(x + dx, y + dy, d['depth'])
            elif k == 7:
                for i in range(d['sx'] // 2 + 1):
                    self.both(x + i, y, d['depth'])
            elif k == 8:
                for i in range(d['sy'] // 2 + 1):
                    self.both(x, y + i, d['depth'])
            elif k == 9:
                for i in range(d['sx'] // 2 + 1):
                    self.both(x - i, y + i, d['depth'])
            elif k == 10:
                for i in range(d['sx'] // 2 + 1):
                    self.both(x + i, y + i, d['depth'])
            elif k in (11, 12, 13, 14):
                d['phase'] = (d['phase'] + d['speed']) & 0xFFFF
                v = SIN[d['phase'] >> 8]
                if k == 11:
                    cells = [(x + i, y) for i in range(d['sx'] // 2 + 1)]
                elif k == 12:
                    cells = [(x, y + i) for i in range(d['sy'] // 2 + 1)]
                elif k == 13:
                    cells = [(x - i, y + i) for i in range(d['sx'] // 2 + 2)]
                else:
                    cells = [(x + i, y + i) for i in range(d['sx'] // 2 + 1)]
                for cx, cy in cells:
                    self.both(cx, cy, v)
            elif k == 15:
                if self.rnd() & 15:
                    continue
                ry = self.rnd() & 0xFF
                rx = self.rnd() & 0xFF
                cx, cy = x + ((rx * d['sx']) >> 8), y + ((ry * d['sy']) >> 8)
                self.setA(cx, cy, d['depth'])
                self.setB(cx, cy, -d['depth'])
            elif k == 16:
                for r in range(d['sy'] // 2):
                    for c in range(d['sx'] // 2):
                        self.both(x + c, y + r, d['depth'])
            elif k in (17, 18):
                d['phase'] = (d['phase'] + d['speed']) & 0xFFFF
                if d['phase'] < d['speed']:
                    if k == 18:
                        d['phase'] = self.rnd() & 0xFFFF
                    self.setA(x, y, d['depth'])
                    self.setB(x, y, -d['depth'])

    def step(self):
        self.steps = (self.steps + 1) & 0xFF
        w2, h2, t1, t2 = self.w2, self.h2, self.t1, self.t2
        A, B = self.A, self.B
        odd = self.steps & 1
        if not odd:
            for y in range(h2):
                for x in range(w2):
                    s = B[y][x] + B[y][(x - 1) % w2] + B[(y - 1) % h2][x] + B[(y - 1) % h2][(x - 1) % w2]
                    A[y][x] = t2[512 + s - 2 * A[y][x]]
            F = B
        else:
            for y in range(h2):
                for x in range(w2):
                    s = A[y][x] + A[y][(x + 1) % w2] + A[(y + 1) % h2][x] + A[(y + 1) % h2][(x + 1) % w2]
                    B[y][x] = t2[512 + s - 2 * B[y][x]]
            F = A

        def D(x, y):
            return F[y % h2][x % w2] - F[y % h2][(x - 2) % w2]

        def V(x, y):
            return (D(x, y) + D(x, y + 1)) >> 1  # python's >> floors

        o = -1 if odd else 0
        for y in range(h2):
            for x in range(w2):
                vals = [t1[512 + 2 * D(x, y)], t1[512 + D(x, y) + D(x + 1, y)],
                        t1[512 + 2 * V(x, y)], t1[512 + V(x, y) + V(x + 1, y)]]
                pos = [(2 * x, 2 * y), (2 * x + 1, 2 * y), (2 * x, 2 * y + 1), (2 * x + 1, 2 * y + 1)]
                for (px, py), v in zip(pos, vals):
                    self.out[(py + o) % self.h][(px + o) % self.w] = v & 0xFF

    def refract(self, src):
        for y in range(self.h):
            row = self.out[y]
            self.out[y] = [src[y][((x + row[x]) & 0xFF) % self.w] for x in range(self.w)]


def drop(kind, x=0, y=0, depth=0, speed=0.0, phase=0.0, sx=0, sy=0):
    fx = lambda v: int(math.fmod(math.trunc(v * 256), 65536)) & 0xFFFF
    return {'kind': kind, 'x': (x // 2) & 0xFF, 'y': (y // 2) & 0xFF, 'depth': depth, 'speed': fx(speed),
            'phase': fx(phase), 'sx': sx, 'sy': sy}


def source_texels(w, h):
    return [[(x * 7 + y * 13) & 0xFF for x in range(w)] for y in range(h)]


def emit(name, values, per_line=32):
    print('static const uint8_t %s[%d] = {' % (name, len(values)))
    for i in range(0, len(values), per_line):
        print('  ' + ', '.join(str(v) for v in values[i:i + per_line]) + ',')
    print('};')


def flat(rows):
    return [v for r in rows for v in r]


def water_frames():
    # "Water" 32x32, WaveAmplitude 200, drops of every deterministic kind and
    # two random ones; 9 frames from seed 1234.
    w = h = 32
    wat = Water(w, h, refract_table(200), ProcRandom(1234))
    wat.drops = [
        drop(1, x=10, y=12, speed=8),
        drop(0, x=50, y=40, depth=250),
        drop(7, x=40, y=4, depth=20, sx=5),
        drop(13, x=20, y=50, speed=12, sx=5),
        drop(6, x=8, y=44, depth=230, speed=30, sx=6, sy=4),
        drop(17, x=60, y=60, depth=255, speed=64),
        drop(4, x=30, y=30, depth=240, speed=1),
        drop(15, x=0, y=0, depth=220, sx=16, sy=16),
    ]
    src = source_texels(w, h)
    for _ in range(9):
        wat.stamp()
        wat.step()
        wat.refract(src)
    emit('kWaterFrame9', flat(wat.out))
    emit('kWaterHeights9', flat([wat.A[y] + wat.B[y] for y in range(wat.h2)]))


def phong_frames():
    # "WaterPhong" 32x16 lit (no refraction), 6 frames, no random drops.
    w, h = 32, 16
    t1 = phong_table(180, 40, 20, 100, 60)
    emit('kPhongTable', t1)
    wat = Water(w, h, t1, ProcRandom(1))
    wat.drops = [drop(1, x=12, y=6, speed=20), drop(12, x=40, y=2, speed=9, sy=6)]
    for _ in range(6):
        wat.stamp()
        wat.step()
    emit('kPhongLight6', flat(wat.out))



# ---- Sparks.
def decay_table(heat):
    out = []
    for i in range(1024):
        v = f32(f32(f32(i * 0.25) + 1.0) - f32((255 - heat) * 0.0625))
        out.append(0 if v < 0 else 255 if v > 255 else trunc(v))
    return out


def enc(v):
    return ((-v) | 1) & 0xFF if v < 0 else v & ~1 & 0xFF


def offset(e):
    return -e if e & 1 else e


def sbyte(v):
    v &= 0xFF
    return v - 256 if v > 127 else v


class Sparks:
    KINDS = ['burn', 'sparkle', 'pulse', 'signal', 'blaze', 'ozhasspoken', 'cone', 'blazeright', 'blazeleft',
             'cylinder', 'cylinder3d', 'lissajous', 'jugglers', 'emit', 'fountain', 'flocks', 'eels', 'organic',
             'wanderorganic', 'randomcloud', 'customcloud', 'localcloud', 'stars', 'linelightning', 'ramplightning',
             'spherelightning', 'wheel', 'gametes', 'sprinkler']

    def __init__(self, w, h, heat, rising, limit, sparks, rnd, img):
        self.w, self.h = w, h
        self.rising = rising
        self.rnd = rnd
        self.T = decay_table(heat)
        # A spark: [kind, heat, x, y, a, b, c, d]
        self.slots = [list(s) for s in sparks]
        self.num = len(sparks)
        self.limit = limit
        if len(self.slots) != self.limit:
            self.limit = clamp(self.limit, 4, 8192)
            if len(self.slots) > self.limit:
                self.num = min(self.num, self.limit)
                self.slots = self.slots[:self.limit]
            while len(self.slots) < self.limit:
                self.slots.append([0] * 8)
        self.img = img  # rows of bytes
        self.frame = 0
        self.pulse = 0
        self.stars = True

    def rb(self):
        return self.rnd() & 0xFF

    def put(self, x, y, v):
        self.img[y % self.h][x % self.w] = v & 0xFF

    def get(self, x, y):
        return self.img[y % self.h][x % self.w]

    def room(self):
        return self.num < self.limit

    def spawn(self, kind, **f):
        s = self.slots[self.num]
        self.num += 1
        s[0] = kind
        names = ['kind', 'heat', 'x', 'y', 'a', 'b', 'c', 'd']
        for k, v in f.items():
            s[names.index(k)] = v & 0xFF

    def die(self, i):
        self.num -= 1
        self.slots[i] = list(self.slots[self.num])

    def move(self, s, ha, va, vertical=True):
        r = self.rnd()
        if ha < 0 and (r & 127) < -ha:
            s[2] = (s[2] - 1) & 0xFF
        if ha >= 0 and (r & 127) < ha:
            s[2] = (s[2] + 1) & 0xFF
        if not vertical:
            return
        r = self.rnd()
        if va < 0 and (r & 127) < -va:
            s[3] = (s[3] - 1) & 0xFF
        if va >= 0 and (r & 127) < va:
            s[3] = (s[3] + 1) & 0xFF

    def wander(self, s):
        r = self.rnd()
        if r & 1:
            s[2] = (s[2] + (r & 15) - 7) & 0xFF
        r = self.rnd()
        if r & 1:
            s[3] = (s[3] + (r & 15) - 7) & 0xFF

    def jitter(self, s):
        a = self.rnd() & 7
        s[2] = (s[2] + a - (self.rnd() & 7)) & 0xFF
        a = self.rnd() & 7
        s[3] = (s[3] + a - (self.rnd() & 7)) & 0xFF

    def lightning(self, x0, y0, ex, ey, h0, h1):
        if ((ey & 1) and 2 * ey >= ex) or ((ex & 1) and 2 * ey < ex):
            x0 += offset(ex)
            y0 += offset(ey)
            ex ^= 1
            ey ^= 1
            h0, h1 = h1, h0
        n = max(ex, ey) | 1
        r = [self.rb() for _ in range(n)]
        S = sum(r)
        h = h0 * 2 ** 23
        dh = int(((h1 - h0) * 2 ** 23) / n)  # toward zero
        if ex >= ey:
            step = int((64 * offset(ey) - S) / n)
            yf, x = y0 * 64, x0
            sx = -1 if offset(ex) < 0 else 1
            for i in range(ex):
                yf += r[i] + step
                h += dh
                self.put(x, yf >> 6, h >> 23)
                x += sx
        else:
            step = int((64 * offset(ex) - S) / n)
            xf, y = x0 * 64, y0
            sy = -1 if offset(ey) < 0 else 1
            for i in range(ey):
                xf += r[i] + step
                h += dh
                self.put(xf >> 6, y, h >> 23)
                y += sy

    def update(self):
        self.frame += 1
        i = 0
        while i < self.num:
            s = self.slots[i]
            k, heat, x, y, a, b, c, d = s
            if k == 0:
                self.put(x, y, self.rb())
            elif k == 1:
                r1, r2 = self.rnd(), self.rnd()
                p1 = (a * r1) & 0xFFFFFFFF
                p2 = (b * r2) & 0xFFFFFFFF
                p1 = p1 - (1 << 32) if p1 >= 1 << 31 else p1
                p2 = p2 - (1 << 32) if p2 >= 1 << 31 else p2
                self.put(x + (p1 >> 8), y + (p2 >> 8), heat)
            elif k == 2:
                self.put(x, y, heat)
                s[1] = (heat + d) & 0xFF
            elif k == 3:
                if heat > c:
                    self.put(x, y, heat)
                    s[1] = (heat + d) & 0xFF
                    if s[1] < d:
                        s[1] = self.rb()
            elif k == 4:
                if self.room():
                    rb = self.rb()
                    if rb < 128:
                        self.spawn(32, heat=heat, x=x, y=y, a=rb, b=self.rb(), c=c, d=d)
            elif k in (5, 6):
                if self.room():
                    rb = self.rb()
                    if rb < (64 if k == 6 else 128):
                        if k == 5:
                            self.spawn(33, heat=heat, x=x, y=y, a=(rb & 127) - 63, b=129, d=2)
                        else:
                            self.spawn(34, heat=heat, x=x, y=y, a=(rb & 127) - 63, b=0, c=50, d=2)
            elif k in (7, 8):
                if self.room():
                    rb = self.rb()
                    if rb < 64:
                        self.spawn(34, heat=heat, x=x, y=y, a=(rb & 63) - 63 if k == 7 else (rb & 63) + 128, b=227,
                                   c=c)
            elif k in (9, 10, 12):
                v = min(SIN[(a + 64) & 255] + heat, 255)
                if k != 10 or ((a + 64) & 255) < 128:
                    self.put(x + ((SIN[a] * b) >> 8), y, v)
                s[4] = (a + d) & 0xFF
            elif k == 11:
                self.put(x + ((SIN[a] * heat) >> 8), y + ((SIN[b] * heat) >> 8), GLOW[(a + 64) & 255])
                s[4] = (a + c) & 0xFF
                s[5] = (b + d) & 0xFF
            elif k == 29:
                self.put(x + ((SIN[a] * heat) >> 8), y, GLOW[(a + 64) & 255])
                s[4] = (a + c) & 0xFF
            elif k == 30:
                self.put(x, y + ((SIN[b] * heat) >> 8), GLOW[(b + 64) & 255])
                s[5] = (b + d) & 0xFF
            elif k in (13, 14):
                if self.room() and self.rb() < 64:
                    self.spawn(33 if k == 13 else 42, heat=heat, x=x, y=y, a=a, b=b, d=d)
            elif k in (15, 26):
                if self.room():
                    if k == 15:
                        cx = x + (self.rnd() & 31)
                        cy = y + (self.rnd() & 31)
                    else:
                        cx, cy = x, y
                    self.spawn(39, heat=heat, x=cx, y=cy, a=0, b=a, c=b, d=d)
                    if k == 15:
                        s[4] = (s[4] + s[6]) & 0xFF
                if k == 26:
                    s[4] = (s[4] + s[6]) & 0xFF
                else:
                    self.jitter(s)
            elif k in (16, 27):
                rb = self.rb()
                if rb < 20 and self.room():
                    cx = x + (self.rnd() & 31)
                    cy = y + (self.rnd() & 31)
                    if k == 16:
                        self.spawn(38, x=cx, y=cy, a=rb, b=rb, c=c)
                    else:
                        self.spawn(43, heat=heat, x=cx, y=cy, a=rb, c=c, d=rb)
                self.wander(s)
            elif k == 17:
                if self.room():
                    rb = self.rb()
                    if rb < 128:
                        cx = x + ((c * self.rb()) >> 8)
                        cy = y + ((c * self.rb()) >> 8)
                        self.spawn(35, x=cx, y=cy, a=rb - 127, b=129, c=255)
            elif k in (18, 19):
                if self.room():
                    cx = x + (self.rnd() & 31)
                    cy = y + (self.rnd() & 31)
                    if k == 18:
                        self.spawn(35, x=cx, y=cy, a=self.rb() - 127, b=129, c=255)
                    else:
                        self.spawn(36, x=cx, y=cy, a=(self.rnd() & 31) - 15, b=129, c=0)
                self.wander(s)
            elif k == 20:
                if self.room():
                    cx = x + (self.rnd() & 31)
                    cy = y + (self.rnd() & 31)
                    self.spawn(37, x=cx, y=cy, a=a, b=b, c=d)
                self.jitter(s)
            elif k == 21:
                if self.room():
                    rb = self.rb()
                    self.spawn(37, x=x + ((c * rb) >> 8), y=y + ((c * rb) >> 8), a=a, b=b, c=d)
            elif k == 22:
                self.put(x, y, b)
            elif k in (23, 24):
                if heat != 0:
                    if c > 0:
                        s[6] = c - 1
                        self.lightning(x, y, a, b, heat, heat if k == 23 else heat >> 3)
                    elif self.rb() >= d:
                        s[6] = ((self.rb() + 1) & 5)
            elif k == 25:
                if self.rb() >= d:
                    r = self.rb()
                    hh = c // 2
                    dx = ((SIN[r] * c) >> 8) - hh
                    dy = ((SIN[(r + 64) & 255] * c) >> 8) - hh
                    self.lightning(x, y, enc(dx), enc(dy), heat, heat >> 2)
            elif k == 28:
                if self.room():
                    self.spawn(40, heat=heat, x=x, y=y, a=a, b=b, c=c, d=2)
                s[4] = (s[4] + s[7]) & 0xFF
            elif k == 32:
                s[1] = (heat - 5) & 0xFF
                if heat < 5:
                    self.die(i)
                else:
                    self.put(x, y, s[1])
                    self.move(s, sbyte(a), sbyte(b))
            elif k in (33, 41):
                s[1] = (heat - (d if k == 33 else c)) & 0xFF
                if s[1] <= d:
                    self.die(i)
                else:
                    self.put(x, y, s[1])
                    self.move(s, sbyte(a), sbyte(b))
            elif k == 34:
                s[6] = (c - 1) & 0xFF
                if s[6] == 0:
                    self.die(i)
                else:
                    self.put(x, y, heat)
                    self.move(s, sbyte(a), sbyte(b))
                    if s[5] < 122:
                        s[5] = (s[5] + 3) & 0xFF
            elif k == 42:
                s[1] = (heat - d) & 0xFF
                if s[1] <= 50:
                    self.die(i)
                else:
                    self.put(x, y, s[1])
                    self.move(s, sbyte(a), sbyte(b))
                    if self.frame & 1 and self.rb() < 124:
                        s[5] = (s[5] + 3) & 0xFF
            elif k in (35, 36):
                s[6] = (c - 3) & 0xFF if k == 35 else (c + 4) & 0xFF
                if (s[6] <= 190) if k == 35 else (s[6] >= 250):
                    self.die(i)
                else:
                    self.put(x, y, s[6])
                    self.move(s, sbyte(a), 0, vertical=False)
                    s[3] = (s[3] - 2) & 0xFF
            elif k == 37:
                s[6] = (c + 4) & 0xFF
                if s[6] >= 250:
                    self.die(i)
                else:
                    self.put(x, y, s[6])
                    self.move(s, sbyte(a), sbyte(b))
            elif k in (38, 39, 40, 43):
                s[6] = (c - 1) & 0xFF
                if c == 0:
                    self.die(i)
                else:
                    self.put(x, y, heat)
                    if k == 38:
                        self.move(s, sbyte(a), sbyte(b))
                    elif k == 43:
                        s[4] = (a + 7) & 0xFF
                        aa = s[4] & 127
                        if aa > 63:
                            aa = 127 - aa
                        kk = (aa + d) & 0xFF
                        self.move(s, sbyte(SIN[kk] - 127), sbyte(SIN[(kk + 64) & 255] - 127))
                    elif k == 39:
                        kk = b
                        v = ((a | b << 8) + d * 16) & 0xFFFF
                        s[4], s[5] = v & 0xFF, v >> 8
                        self.move(s, sbyte(SIN[kk] - 127), sbyte(SIN[(kk + 64) & 255] - 127))
                    else:
                        hs = sbyte(SIN[(a + 64) & 255] - 128)
                        s[4] = (a + d) & 0xFF
                        self.move(s, hs, sbyte(b))
            i += 1

    def diffuse(self):
        old = [list(r) for r in self.img]
        w, h, T = self.w, self.h, self.T
        o = 1 if self.rising else 0
        for y in range(h):
            for x in range(w):
                r1 = old[(y + o) % h]
                self.img[y][x] = T[r1[(x - 1) % w] + r1[x] + r1[(x + 1) % w] + old[(y + 1 + o) % h][x]]

    def star_pass(self):
        if not self.stars:
            return
        any_star = False
        for i in range(self.num):
            s = self.slots[i]
            if s[0] != 22:
                continue
            any_star = True
            t = self.get(s[2], s[3])
            s[5] = t
            if t < 38:
                self.put(s[2], s[3], s[4])
        if not any_star:
            self.stars = False

    def run_frame(self):
        self.update()
        self.diffuse()
        self.star_pass()


def sparks_frames():
    # Plain diffusion, 32x32, Heat 230, room for 48 sparks: a script spark
    # of nearly every kind; 12 frames from seed 777 on a zero image.
    w = h = 32
    S = lambda kind, heat=0, x=0, y=0, a=0, b=0, c=0, d=0: [kind, heat, x, y, a, b, c, d]
    sparks = [
        S(0, x=3, y=3), S(1, heat=200, x=8, y=8, a=3, b=2), S(2, heat=250, x=5, y=20, d=10),
        S(3, heat=200, x=25, y=5, c=100, d=100), S(4, heat=240, x=16, y=28, c=1, d=2), S(5, heat=220, x=10, y=30),
        S(6, heat=230, x=20, y=30), S(7, heat=200, x=2, y=25, c=9), S(8, heat=200, x=30, y=25, c=9),
        S(9, heat=50, x=16, y=16, a=0, b=60, d=9), S(10, heat=60, x=16, y=10, a=40, b=50, d=13),
        S(11, heat=40, x=12, y=12, a=5, b=70, c=11, d=7), S(13, heat=250, x=24, y=24, a=200, b=60, d=30),
        S(14, heat=250, x=6, y=14, a=20, b=190, d=20), S(22, x=1, y=30, a=200, b=90),
        S(23, heat=220, x=4, y=4, a=enc(20), b=enc(-9), c=2, d=0),
        S(24, heat=240, x=28, y=2, a=enc(-7), b=enc(25), c=0, d=100),
        S(25, heat=200, x=16, y=6, c=20, d=60), S(26, heat=180, x=22, y=14, a=3, b=40, c=17, d=5),
        S(28, heat=210, x=9, y=22, a=10, b=240, c=6, d=23),
    ]
    rnd = ProcRandom(777)
    img = [[0] * w for _ in range(h)]
    sp = Sparks(w, h, 230, False, 48, sparks, rnd, img)
    for _ in range(12):
        sp.run_frame()
    emit('kSparksFrame12', flat(sp.img))
    print('static const int kSparksInUse12 = %d;' % sp.num)
    emit('kSparksList12', flat(sp.slots[:sp.num]))


def rising_frames():
    # Rising diffusion with the wandering and cloud kinds, 32x16, Heat 250,
    # limit 64, 10 frames from seed 4242.
    w, h = 32, 16
    S = lambda kind, heat=0, x=0, y=0, a=0, b=0, c=0, d=0: [kind, heat, x, y, a, b, c, d]
    sparks = [
        S(15, heat=200, x=4, y=4, a=1, b=80, c=9, d=3), S(16, heat=230, x=20, y=8, c=12),
        S(17, heat=0, x=8, y=12, c=90), S(18, x=28, y=12), S(19, x=14, y=2), S(20, x=2, y=10, a=7, b=250, d=200),
        S(21, x=24, y=14, a=250, b=3, c=40, d=210), S(27, heat=240, x=18, y=6, c=25), S(12, heat=30, x=10, y=8, a=0,
        b=80, d=21),
    ]
    rnd = ProcRandom(4242)
    img = [[(x * 5 + y * 11) & 0xFF for x in range(w)] for y in range(h)]
    sp = Sparks(w, h, 250, True, 64, sparks, rnd, img)
    for _ in range(10):
        sp.run_frame()
    emit('kRisingFrame10', flat(sp.img))
    print('static const int kRisingInUse10 = %d;' % sp.num)
    emit('kRisingList10', flat(sp.slots[:sp.num]))





# ---- Glass.
class Glass:
    def __init__(self, w, h, style, real_time, hs, vs, freq, amp, move, rate, glass, src):
        self.w, self.h = w, h
        self.style, self.real, self.hs, self.vs = style, real_time, hs, vs
        self.freq, self.amp, self.move = freq, amp, move
        self.rate = f32(rate if rate else 15.0)
        self.glass, self.src = glass, src
        self.time = self.panx = self.pany = self.offx = self.offy = 0.0
        self.drawn = (-1.0, -1.0)
        self.force = True
        self.out = [[0] * w for _ in range(h)]
        self.accum = 0.0
        self.last = 0.0
        self.draws = []

    def advance(self, dt):
        dt = f32(dt)
        self.time = f32(self.time + f32(dt * f32(1200.0)))
        self.panx = f32(self.panx - f32(f32(2.0 * dt) * (self.hs + 128)))
        self.pany = f32(self.pany + f32(f32(2.0 * dt) * (self.vs + 128)))
        f, a = float(self.freq + 1), float(self.amp + 1)
        ft = f32(f * self.time)
        if self.style == 0:
            self.offx, self.offy = self.panx, self.pany
        elif self.style in (1, 2):
            u = f32(ft * f32(0.0012))
            v = f32(ft * f32(0.0012 if self.style == 1 else 0.0011))
            self.offx = f32(float(trunc(math.sin(u) * a)) + self.panx)
            self.offy = f32(float(trunc(math.cos(v) * a)) + self.pany)
        elif self.style == 3:
            self.offx = f32(float(trunc(math.sin(f32(ft * f32(0.0012))) * a * 0.5)) + self.panx)
            self.offy = self.pany
        elif self.style == 4:
            self.offx = self.panx
            self.offy = f32(float(trunc(math.cos(f32(ft * f32(0.0012))) * a * 0.5)) + self.pany)
        ix, iy = trunc(self.offx), trunc(self.offy)
        if (float(ix), float(iy)) == self.drawn and not self.force:
            return
        self.drawn = (float(ix), float(iy))
        self.draw(ix, iy)
        self.force = False

    def draw(self, ix, iy):
        w, h = self.w, self.h
        ox, oy = ix & (w - 1), iy & (h - 1)
        self.draws.append((ix, iy))
        for y in range(h):
            for x in range(w):
                if not self.move:
                    self.out[y][x] = self.src[(y + oy) % h][((x + ox + self.glass[y][x]) & 0xFF) % w]
                else:
                    g = self.glass[(y + oy) % h][(x + ox) % w]
                    self.out[y][x] = self.src[y][((x + g) & 0xFF) % w]

    def bind(self, time):
        # The base update and time step as the registry runs them.
        dt = f32(time - self.last)
        if dt < 0:
            dt = 0.0
        if self.real:
            self.advance(dt)
        else:
            if dt == 0.0:
                self.advance(1.0 / 120.0)
            period = f32(1.0 / self.rate)
            self.accum = f32(self.accum + dt)
            if not self.accum < period:
                self.advance(1.0 / 120.0)
                self.accum = f32(self.accum - period)
                if self.accum > period:
                    self.accum = period
        self.last = f32(time)


def glass_frames():
    w = h = 16
    src = source_texels(w, h)
    glass = [[(x * 3 + y) & 7 for x in range(w)] for y in range(h)]
    # Fixed glass, circular path, real time.
    g = Glass(w, h, 1, True, 10, 200, 3, 5, 0, 0, glass, src)
    for t in [0.01, 0.03, 0.043, 0.093, 0.2]:
        g.bind(t)
    emit('kGlassCircular', flat(g.out))
    print('static const int kGlassCircularDraws[][2] = {%s};' % ', '.join('{%d, %d}' % d for d in g.draws))
    # Moving glass, WavyX, frame-rate pacing at 15 per second.
    g = Glass(w, h, 3, False, 250, 5, 40, 30, 1, 15, glass, src)
    for i in range(1, 31):
        g.bind(i * 0.05)
    emit('kGlassWavy', flat(g.out))
    print('static const int kGlassWavyDraws[][2] = {%s};' % ', '.join('{%d, %d}' % d for d in g.draws))


print('// Reference frames worked out by procref.py from the formulas; not')
print('// produced by the code under test. Regenerate only when a formula changes.')
water_frames()
phong_frames()
sparks_frames()
rising_frames()
glass_frames()
