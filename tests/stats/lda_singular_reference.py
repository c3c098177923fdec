# Prints the scikit-learn references hard-coded in RocAnalysisTest's
# LdaAgreesWithAnIndependentDiscriminantInEveryOrder (run with Debian's python3 and
# python3-sklearn; not run by the tests). The cases are the test's, in its order; each is
# fitted in every order of its features, and the largest difference from the first order is
# printed too (scikit-learn's least-squares discriminant does not depend on the order).
import itertools
import warnings

import numpy as np
from sklearn.discriminant_analysis import LinearDiscriminantAnalysis
from sklearn.metrics import roc_auc_score, roc_curve

warnings.filterwarnings("ignore")

F1N = [1.0, 2.0, 2.5, 4.0, 3.1]
F1P = [2.2, 3.9, 4.4, 3.0, 5.1]
GN = [7.0, 5.5, 6.1, 8.2, 6.6]
GP = [6.0, 7.7, 5.2, 6.4, 7.1]
SHIFTED_P = [x + 0.5 for x in F1P]
SUM_N = [a + 2.0 * b for a, b in zip(F1N, GN)]
SUM_P = [a + 2.0 * b for a, b in zip(F1P, GP)]

CASES = [
    ("deformation, area, brightness and a flow rate equal in every dataset",
     [[0.021, 0.025, 0.019, 0.030, 0.024, 0.027], [41.0, 38.5, 44.2, 39.9, 42.7, 40.1],
      [101.0, 97.5, 99.2, 103.1, 98.8, 100.4], [0.16] * 6],
     [[0.026, 0.031, 0.024, 0.029, 0.035, 0.028], [39.8, 43.9, 37.2, 41.5, 40.6, 45.3],
      [99.5, 102.2, 104.0, 98.1, 101.7, 103.3], [0.16] * 6]),
    ("a feature, its copy and a third", [F1N, F1N, GN], [F1P, F1P, GP]),
    ("a feature constant among the negatives only",
     [F1N, [5.0] * 5, GN], [F1P, [5.5, 4.1, 6.3, 5.2, 4.8], GP]),
    ("a copy shifted among the positives", [F1N, F1N], [F1P, SHIFTED_P]),
    ("a copy shifted among the positives and a third", [F1N, F1N, GN], [F1P, SHIFTED_P, GP]),
    ("a third feature the sum of the first and twice the second", [F1N, GN, SUM_N], [F1P, GP, SUM_P]),
]


def fit(neg, pos):
    X = np.vstack([np.array(neg).T, np.array(pos).T])
    y = np.array([0] * len(neg[0]) + [1] * len(pos[0]))
    model = LinearDiscriminantAnalysis(solver="lsqr").fit(X, y)
    scores = model.decision_function(X)
    fpr, tpr, _ = roc_curve(y, scores, drop_intermediate=False)
    best = int(np.argmax(tpr - fpr))
    return model.coef_[0], len(y), roc_auc_score(y, scores), tpr[best], 1 - fpr[best]


for name, neg, pos in CASES:
    coef, count, auc, sens, spec = fit(neg, pos)
    worst = 0.0
    for order in itertools.permutations(range(len(neg))):
        c, _, a, _, _ = fit([neg[i] for i in order], [pos[i] for i in order])
        worst = max(worst, float(np.max(np.abs(c - coef[list(order)]) / np.abs(coef).max())), abs(a - auc))
    print(name)
    print("  coef", repr([float(c) for c in coef]), "count", count)
    print("  auc", auc, "sensitivity", sens, "specificity", 1 - (1 - spec))
    print("  largest difference over the orders", worst)
