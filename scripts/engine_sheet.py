#!/usr/bin/env python3
# A realistic generated sheet for the engine's benchmarks: sections under headers, labels,
# variables, percentages, unit conversions, dates, prev and sum, comments and blank lines.
#   python3 scripts/engine_sheet.py LINES > sheet.txt
# The same count gives the same text on every run (a fixed pseudo-random stream).
import sys


class Dice:
    def __init__(self):
        self.state = 20260311

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % 2**64
        return (self.state >> 33) % n

    def integer(self, low, high):
        return str(low + self.below(high - low + 1))

    def fraction(self, high):
        return f"{self.integer(1, high)}.{self.integer(10, 99)}"


def section(d, n):
    kind = d.below(7)
    if kind == 0:
        return [
            f"# Budget {n}",
            f"rent = 1,{d.integer(100, 999)}.50",
            f"Food: {d.fraction(600)}   // groceries and lunch",
            f"Fuel: {d.integer(100, 400)} + 15%",
            f"Phone: 20% of {d.integer(40, 120)}",
            f"Gym: {d.integer(20, 60)} - 10%",
            "Subtotal: sum",
            "Per week: prev / 4",
            "rent * 12",
        ]
    if kind == 1:
        return [
            f"# Trip {n}",
            f"distance = {d.integer(20, 900)} km",
            "distance in miles",
            f"{d.fraction(40)} km + {d.integer(100, 900)} m in km",
            f"3 mi {d.integer(10, 900)} yd in km",
            "total",
            f"Drive: {d.integer(2, 9)} hours {d.integer(5, 55)} min in min",
            f"Luggage: {d.integer(8, 30)} kg in lb",
        ]
    if kind == 2:
        return [
            f"# Schedule {n}",
            f"Start: today + {d.integer(1, 6)} weeks",
            f"Booked: {d.integer(2, 30)} days ago",
            f"Due: {d.integer(1, 28)} dec + 2 weeks",
            "Left: dec 31 - today",
            "(dec 31 - today) in weeks",
            f"2027-01-{d.integer(10, 31)} + 1 month",
            f"{d.integer(1, 28)}.06.2027 - 10 days",
            f"Call: now + {d.integer(15, 180)} min",
        ]
    if kind == 3:
        return [
            f"# Invoice {n}",
            f"hours = {d.integer(10, 160)}",
            f"hourly = {d.integer(40, 120)}",
            "fee = hours * hourly",
            "VAT: fee * vat",
            "fee + vat",
            f"Discount: {d.integer(5, 25)}% off fee",
            f"Share: {d.integer(100, 900)} as % of fee",
            "prev * rate",
        ]
    if kind == 4:
        return [
            f"# Storage {n}",
            f"{d.fraction(9)} GB in MB",
            f"{d.integer(100, 900)} MB + 1.2 GB",
            f"backup = {d.integer(2, 16)} GiB",
            "backup in MB",
            f"1 TB / {d.integer(100, 900)} MB",
            "sum in GB",
        ]
    if kind == 5:
        return [
            f"// prices noted on day {n}",
            f"price = {d.fraction(3)}k",
            f"qty = {d.integer(2, 12)}",
            "Order: price * qty",
            f"Order with shipping: prev + {d.integer(5, 25)}",
            f"10% on {d.fraction(5)}k",
            "0.25 as %",
            "avg",
        ]
    return [
        f"# Numbers {n}",
        f"{d.integer(100, 99999)} + {d.integer(10, 999)} * 3",
        f"2 ^ {d.integer(2, 40)}",
        f"{d.integer(10, 999)} mod {d.integer(2, 9)}",
        f"sqrt {d.integer(2, 999)} + round({d.fraction(99)})",
        f"{d.fraction(9)} million + 4 thousand",
        f"(4 + 6) × 3 ÷ {d.integer(2, 9)}",
        "sum",
    ]


def sheet(line_count):
    d = Dice()
    lines = []
    n = 0
    while len(lines) < line_count:
        lines += section(d, n) + [""]
        n += 1
    return "\n".join(lines[:line_count])


# The settings the benchmarks give pellan-eval with every sheet.
GLOBALS = "rate = 1.07\nvat = 19%\n// shared across sheets"
NOW = "2026-03-11T09:30:00"

if __name__ == "__main__":
    sys.stdout.write(sheet(int(sys.argv[1])) + "\n")
