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


print('// Reference frames worked out by procref.py from the formulas; not')
print('// produced by the code under test. Regenerate only when a formula changes.')
water_frames()
phong_frames()
