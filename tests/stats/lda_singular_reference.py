# Prints the scikit-learn references hard-coded in RocAnalysisTest's
# LdaAgreesWithAnIndependentDiscriminantWhereTheScatterIsSingular (run with Debian's python3
# and python3-sklearn; not run by the tests). The cases are the test's, in its order.
import warnings

import numpy as np
from sklearn.discriminant_analysis import LinearDiscriminantAnalysis
from sklearn.metrics import roc_auc_score, roc_curve

warnings.filterwarnings("ignore")

CASES = [
    ("deformation, area, brightness and a flow rate equal in every dataset",
     [[0.021, 0.025, 0.019, 0.030, 0.024, 0.027], [41.0, 38.5, 44.2, 39.9, 42.7, 40.1],
      [101.0, 97.5, 99.2, 103.1, 98.8, 100.4], [0.16] * 6],
     [[0.026, 0.031, 0.024, 0.029, 0.035, 0.028], [39.8, 43.9, 37.2, 41.5, 40.6, 45.3],
      [99.5, 102.2, 104.0, 98.1, 101.7, 103.3], [0.16] * 6]),
    ("a feature and its copy",
     [[1.0, 2.0, 2.5, 4.0, 3.1], [1.0, 2.0, 2.5, 4.0, 3.1], [7.0, 5.5, 6.1, 8.2, 6.6]],
     [[2.2, 3.9, 4.4, 3.0, 5.1], [2.2, 3.9, 4.4, 3.0, 5.1], [6.0, 7.7, 5.2, 6.4, 7.1]]),
    ("a feature constant among the negatives only",
     [[1.0, 2.0, 2.5, 4.0, 3.1], [5.0] * 5, [7.0, 5.5, 6.1, 8.2, 6.6]],
     [[2.2, 3.9, 4.4, 3.0, 5.1], [5.5, 4.1, 6.3, 5.2, 4.8], [6.0, 7.7, 5.2, 6.4, 7.1]]),
]

for name, neg, pos in CASES:
    X = np.vstack([np.array(neg).T, np.array(pos).T])
    y = np.array([0] * len(neg[0]) + [1] * len(pos[0]))
    model = LinearDiscriminantAnalysis(solver="lsqr").fit(X, y)
    scores = model.decision_function(X)
    fpr, tpr, _ = roc_curve(y, scores, drop_intermediate=False)
    best = int(np.argmax(tpr - fpr))
    print(name)
    print("  coef", repr([float(c) for c in model.coef_[0]]), "count", len(y))
    print("  auc", roc_auc_score(y, scores), "sensitivity", tpr[best], "specificity", 1 - fpr[best])
